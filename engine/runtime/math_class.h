// The built-in Math object: the script face of the 32.32 math functions, the constants and the
// player's random generator.
#pragma once

struct ScriptObject;
struct ScriptRuntime;

// A plain object (its __proto__ Object.prototype) holding the Math methods and constants; one
// reference, or null when memory ran out.
ScriptObject* register_math_object(ScriptRuntime* runtime);
