// Everything a host application includes to use the engine.
#pragma once

#include "lumiq/codepage.h"
#include "lumiq/data_interface.h"
#include "lumiq/export.h"
#include "lumiq/hal.h"
#include "lumiq/hal_table.h"
#include "lumiq/hal_win32.h"
#include "lumiq/host_services.h"
#include "lumiq/host_text_entry.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "lumiq/pxs.h"
