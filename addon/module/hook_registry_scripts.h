// The add-on library's registration scripts, numbered as "REGISTRY" resources 101 to 104.
#pragma once

#include "config/resources/custom_resource.h"

const dialora::ResourceModule& dialoraHookRegistryScripts();
