// The plug-in's exported NPAPI entry points and instance functions.
#pragma once

#include "np_types.h"

extern "C" {
NPError NP_EXPORT_CALL NP_GetEntryPoints(NPPluginFuncs* table);
NPError NP_EXPORT_CALL NP_Initialize(NPNetscapeFuncs* browser);
NPError NP_EXPORT_CALL NP_Shutdown();
}

// argn and argv are parallel arrays of argc entries: argv[i] is the value of the element attribute
// named by argn[i].
NPError qvNew(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[],
              char* argv[], NPSavedData* saved);
NPError qvDestroy(NPP instance, NPSavedData** save);
NPError qvSetWindow(NPP instance, NPWindow* window);
// The variable decides what type value must point to.
NPError qvGetValue(NPP instance, NPPVariable variable, void* value);
