// The settings program's built-in files: dialog templates 102 and 209, the About picture 210 and
// the program icon 128, each exactly the bytes of its file under settings_app/resources/.
#pragma once

#include "config/resources/custom_resource.h"

const dialora::ResourceModule& settingsAppResources();
