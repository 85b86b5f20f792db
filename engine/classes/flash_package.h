// The flash package object of _global: flash.display, flash.geom, flash.net and flash.external,
// each a plain object holding its classes as constants.
#pragma once

struct ScriptObject;
struct ScriptRuntime;

// A new object (one reference), or null when memory ran out; a class whose builder failed is
// left out of its package.
ScriptObject* register_flash_package(ScriptRuntime* runtime);
