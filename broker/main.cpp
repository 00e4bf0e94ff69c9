// DialoraAppHelper: the registry broker. Takes no arguments; any are ignored.
#include "broker/app_helper.h"

int main() { return dialora::RunAppHelper(); }
