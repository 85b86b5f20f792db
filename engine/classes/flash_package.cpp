/*
 * Builds the flash package tree for the runtime: each table pairs member names with routines that
 * build their values, and build_package turns a table into a new plain object holding those values
 * as constant members. The flash table's routines are themselves package builders, so
 * register_flash_package builds every sub-package and its classes in one pass, in table order. A
 * routine returning null drops only its own member.
 */
#include "classes/flash_package.h"

#include "classes/bitmapdata_class.h"
#include "classes/color_transform_class.h"
#include "classes/external_interface.h"
#include "classes/filereference_class.h"
#include "classes/matrix_class.h"
#include "classes/point_class.h"
#include "classes/rectangle_class.h"
#include "classes/transform_class.h"
#include "runtime/global_object.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

namespace {

struct PackageMember {
    const char* name;
    RegistrationRoutine build;
};

// Adds each member the builder made as a constant; a failed builder leaves its member out.
void add_built(ScriptObject* package, const char* name, ScriptObject* made) {
    if (made == nullptr) return;
    if (MemberEntry* e = member_add(package->members, name); e != nullptr) {
        value_set_object(&e->value, made);
        e->flags = MEMBER_FLAGS_CONSTANT;
    }
    // The builder's reference is released whether or not member_add found room, so a failed add
    // drops the object instead of keeping it.
    object_release(made);
}

template <size_t N>
ScriptObject* build_package(ScriptRuntime* runtime, const PackageMember (&members)[N]) {
    ScriptObject* package = new_plain_object(runtime);
    // Without the package object no builder runs.
    if (package == nullptr) return nullptr;
    for (const PackageMember& m : members) add_built(package, m.name, m.build(runtime));
    return package;
}

constexpr PackageMember kDisplayMembers[] = {
    {"BitmapData", register_bitmapdata_class},
};

constexpr PackageMember kGeomMembers[] = {
    {"ColorTransform", register_colortransform_class},
    {"Matrix", register_matrix_class},
    {"Point", register_point_class},
    {"Rectangle", register_rectangle_class},
    {"Transform", register_transform_class},
};

constexpr PackageMember kNetMembers[] = {
    {"FileReference", register_filereference_class},
    {"FileReferenceList", register_filereferencelist_class},
};

constexpr PackageMember kExternalMembers[] = {
    {"ExternalInterface", register_external_interface},
};

ScriptObject* register_display_package(ScriptRuntime* runtime) { return build_package(runtime, kDisplayMembers); }
ScriptObject* register_geom_package(ScriptRuntime* runtime) { return build_package(runtime, kGeomMembers); }
ScriptObject* register_net_package(ScriptRuntime* runtime) { return build_package(runtime, kNetMembers); }
ScriptObject* register_external_package(ScriptRuntime* runtime) { return build_package(runtime, kExternalMembers); }

// Each entry here builds a whole sub-package through build_package, so a null sub-package (only
// when its plain object could not be made) leaves just that name out of flash.
constexpr PackageMember kFlashMembers[] = {
    {"display", register_display_package},
    {"geom", register_geom_package},
    {"net", register_net_package},
    {"external", register_external_package},
};

}  // namespace

ScriptObject* register_flash_package(ScriptRuntime* runtime) { return build_package(runtime, kFlashMembers); }
