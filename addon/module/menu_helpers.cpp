/*
 * Implements both menu command objects through one template, instantiated for the button and the
 * About entry, plus the shared launcher of the settings program. Exec always goes to ExecSettings
 * with the argument text fixed by the subclass. The other methods handle reference counting, the
 * site and command status.
 */
#include "addon/module/menu_helpers.h"

#include <algorithm>

#include "config/install/install_utils.h"
#include "config/registry/registry_store.h"

namespace dialora::hook {

com::HRESULT ExecSettings(const std::string& argumentText) {
  std::string installPath;
  std::string settingsName;
  // If either registry read fails, -1 is returned and nothing is started. The tests expect exactly
  // this value.
  if (ReadInstallPath(installPath) != 0) return -1;
  if (ReadSettingsProgram(settingsName) != 0) return -1;
  // The stored value uses backslashes. For example, "bin\settings" becomes "bin/settings" before
  // it is joined to the install path.
  std::replace(settingsName.begin(), settingsName.end(), '\\', '/');
  StartProgram(installPath + "/" + settingsName, argumentText, false);
  return com::S_OK;  // also when it could not be started
}

template <class Dual>
CMenuCommand<Dual>::~CMenuCommand() {
  if (site_ != nullptr) site_->Release();
}

template <class Dual>
com::HRESULT CMenuCommand<Dual>::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  // IUnknown and IDispatch are both answered through the Dual base, so every query for either
  // yields the same pointer.
  if (iid == com::IUnknown::iid || iid == Dual::iid || iid == com::IDispatch::iid)
    *object = static_cast<Dual*>(this);
  else if (iid == com::IObjectWithSite::iid)
    *object = static_cast<com::IObjectWithSite*>(this);
  else if (iid == com::IOleCommandTarget::iid)
    *object = static_cast<com::IOleCommandTarget*>(this);
  else
    return com::E_NOINTERFACE;
  AddRef();
  return com::S_OK;
}

template <class Dual>
std::uint32_t CMenuCommand<Dual>::Release() {
  std::uint32_t left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

template <class Dual>
com::HRESULT CMenuCommand<Dual>::SetSite(com::IUnknown* site) {
  // Storing the same site again changes nothing. Otherwise the new site is referenced before the
  // old one is released.
  if (site == site_) return com::S_OK;
  if (site != nullptr) site->AddRef();
  if (site_ != nullptr) site_->Release();
  site_ = site;
  return com::S_OK;
}

template <class Dual>
com::HRESULT CMenuCommand<Dual>::GetSite(const com::IID& iid, void** site) {
  if (site == nullptr) return com::E_POINTER;
  *site = nullptr;
  if (site_ == nullptr) return com::E_FAIL;
  return site_->QueryInterface(iid, site);
}

template <class Dual>
com::HRESULT CMenuCommand<Dual>::QueryStatus(const com::GUID*, std::uint32_t count,
                                             com::OLECMD* commands, com::OLECMDTEXT*) {
  // A count of 0 or above 1 leaves the array untouched, as the tests check with two commands.
  if (count == 1 && commands != nullptr)
    commands[0].cmdf = com::OLECMDF_SUPPORTED | com::OLECMDF_ENABLED;
  return com::S_OK;
}

template <class Dual>
com::HRESULT CMenuCommand<Dual>::Exec(const com::GUID*, std::uint32_t, std::uint32_t,
                                      com::VARIANT*, com::VARIANT*) {
  return ExecSettings(argumentText_);
}

template class CMenuCommand<IPPMenuHelper>;
template class CMenuCommand<IPPAboutMenuHelper>;

}  // namespace dialora::hook
