// The add-on library's icons, numbered as icon resources 202 and 203.
#pragma once

#include "config/resources/custom_resource.h"

const dialora::ResourceModule& dialoraHookIcons();
