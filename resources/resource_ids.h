// Resource identifiers of the control's module.
#pragma once

#define IDB_VUMARA2 101
#define IDR_VUMARA2 102
#define IDS_PROJNAME 100
