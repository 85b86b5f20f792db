/*
 * Collects the engine's class and object registration routines into one table that whoever builds
 * a runtime's _global installs as its class_routines.
 */
#include "classes/class_routines.h"

#include "classes/button_class.h"
#include "classes/color_class.h"
#include "classes/flash_package.h"
#include "classes/key_object.h"
#include "classes/loadvars_class.h"
#include "classes/mouse_object.h"
#include "classes/pxext_object.h"
#include "classes/movieclip_class.h"
#include "classes/movieclip_loader_class.h"
#include "classes/selection_object.h"
#include "classes/sound_class.h"
#include "classes/sharedobject_class.h"
#include "classes/stage_object.h"
#include "classes/system_object.h"
#include "classes/textfield_class.h"
#include "classes/textformat_class.h"
#include "classes/textsnapshot_class.h"
#include "classes/xml_class.h"

// The initializer is positional, so the order of entries must follow the field order of
// GlobalClassRoutines; moving one entry puts that routine in another class's slot.
const GlobalClassRoutines kEngineClassRoutines = {
    register_button_class,           register_color_class,        register_key_object,
    register_mouse_object,           register_movieclip_class,    register_selection_object,
    register_stage_object,           register_system_object,      register_textformat_class,
    register_textfield_class,        register_textsnapshot_class, register_pxext_object,
    register_flash_package,          register_sound_class,        register_loadvars_class,
    register_sharedobject_class,     register_xmlnode_class,      register_xml_class,
    register_movieclip_loader_class,
};
