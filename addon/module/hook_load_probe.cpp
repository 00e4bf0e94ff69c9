// A program that loads the add-on library as a browser would and prints what its server
// functions answer, one "name result" line each. Copied under other names by the tests, to see
// the library judge its host program.
//
//   hook_load_probe LIBRARY [register|unregister]
#include <cstdio>
#include <cstring>

#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/shared_library/shared_library.h"

using namespace dialora::com;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dialora::SharedLibrary library;
  if (library.Open(argv[1]) != 0) {
    std::printf("load failed\n");
    return 1;
  }
  auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(library.Symbol("DllGetClassObject"));
  auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(library.Symbol("DllCanUnloadNow"));
  if (getClassObject == nullptr || canUnload == nullptr) return 1;
  // The toolbar button's class: {383D1CD3-210D-4F96-BD06-9E2A2EE0BF9F}.
  CLSID button = *ParseGuid("{383D1CD3-210D-4F96-BD06-9E2A2EE0BF9F}");
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(button, IClassFactory::iid, factory.Out());
  std::printf("DllGetClassObject %08X\n", static_cast<unsigned>(hr));
  if (factory) {
    ComPtr<IOleCommandTarget> command;
    hr = factory->CreateInstance(nullptr, IOleCommandTarget::iid, command.Out());
    std::printf("CreateInstance %08X\n", static_cast<unsigned>(hr));
    factory.Reset();
    std::printf("DllCanUnloadNow with an object %08X\n", static_cast<unsigned>(canUnload()));
    command.Reset();
  }
  std::printf("DllCanUnloadNow %08X\n", static_cast<unsigned>(canUnload()));
  return 0;
}
