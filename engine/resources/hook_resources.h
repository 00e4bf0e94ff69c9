// The add-on library's built-in texts, numbered as "CUSTOM" resources 205 to 212.
#pragma once

#include "config/resources/custom_resource.h"

const dialora::ResourceModule& dialoraHookResources();
