// Where the class table gets the Browser Helper Object from: creates one CPhoneParserCOM and
// answers the interface `iid` of it (the object is destroyed when it has no such interface).
#pragma once

#include "platform/com/com.h"

namespace dialora::hook {

com::HRESULT CreatePhoneParserObject(const com::IID& iid, void** object);

}  // namespace dialora::hook
