// The two browser commands: the toolbar button (CPPMenuHelper) opens the settings program on its
// main dialog, the Help entry (CPPAboutMenuHelper) on its About dialog. The browser creates them
// from their Extensions entries, gives them a site and calls QueryStatus and Exec on its thread.
#pragma once

#include <string>

#include "addon/module/hook_ids.h"
#include "addon/module/served_object.h"

namespace dialora::hook {

// Starts the settings program (`InstallPath`, "/", `Settings` of the machine-wide product key)
// with `argumentText`, without waiting. Returns -1 when either value cannot be read, else S_OK,
// also when the program could not be started.
com::HRESULT ExecSettings(const std::string& argumentText);

// A command object answering IUnknown, its dual interface, IDispatch, IObjectWithSite and
// IOleCommandTarget. The site is kept but never used.
template <class Dual>
class CMenuCommand : public DispatchImpl<Dual>,
                     public com::IObjectWithSite,
                     public com::IOleCommandTarget {
 public:
  CMenuCommand(const CMenuCommand&) = delete;
  CMenuCommand& operator=(const CMenuCommand&) = delete;

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override { return refs_.Add(); }
  std::uint32_t Release() override;

  com::HRESULT SetSite(com::IUnknown* site) override;
  com::HRESULT GetSite(const com::IID& iid, void** site) override;

  // Count 1: the first command is supported and enabled; any other count changes nothing.
  com::HRESULT QueryStatus(const com::GUID* group, std::uint32_t count, com::OLECMD* commands,
                           com::OLECMDTEXT* text) override;
  // Every call starts the settings program.
  com::HRESULT Exec(const com::GUID* group, std::uint32_t commandId, std::uint32_t options,
                    com::VARIANT* in, com::VARIANT* out) override;

 protected:
  explicit CMenuCommand(const char* argumentText) : argumentText_(argumentText) {}
  virtual ~CMenuCommand();

 private:
  ModuleLockHolder moduleLock_;
  RefCount refs_;
  com::IUnknown* site_ = nullptr;  // referenced while stored
  const char* argumentText_;
};

// The toolbar button (and Tools-menu entry) "Dialora Browser Module".
class CPPMenuHelper final : public CMenuCommand<IPPMenuHelper> {
 public:
  CPPMenuHelper() : CMenuCommand("") {}
};

// The Help-menu entry "About Dialora Browser Module".
class CPPAboutMenuHelper final : public CMenuCommand<IPPAboutMenuHelper> {
 public:
  CPPAboutMenuHelper() : CMenuCommand("--about") {}
};

}  // namespace dialora::hook
