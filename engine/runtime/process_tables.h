// The process-wide operation tables (display list, clip properties, buttons, transforms, stage,
// selection, system, input, frame step, field bounds, bitmap decoding and stores, stream sounds)
// are filled while the production wiring installs them and are constant from then on.
//
// Every setter of such a table changes nothing once the wiring has sealed them: a player made
// later, or anything else running in the process, cannot swap or clear a table under the players
// that use it. Before the seal (a program that never makes a wired player) the setters work as
// plain assignments.
#pragma once

// Whether the production wiring has installed and sealed the process-wide tables.
bool process_tables_sealed();

// Seals the process-wide tables; called once by the wiring after it installed them.
void process_tables_seal();
