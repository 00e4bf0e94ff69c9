// The class table as the exported functions serve it: class objects, object creation, the
// interfaces each object answers, and the module's lock count.
#include <gtest/gtest.h>

#include <vector>

#include "addon/module/class_table.h"
#include "addon/module/hook_ids.h"
#include "addon/module/hook_module.h"
#include "addon/module/host_check.h"
#include "platform/com/com_ptr.h"

namespace dialora::hook {
namespace {

using namespace dialora::com;

// Fetches a class object as IClassFactory, recording a failure unless GetClassObject returns S_OK.
ComPtr<IClassFactory> ClassObject(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetClassObject(clsid, IClassFactory::iid, factory.Out()), S_OK);
  return factory;
}

// A site that counts its references.
struct CountingSite : IUnknown {
  // Release never deletes. refs only shows how many references the object under test holds, so it
  // must start and end at 0.
  int refs = 0;
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IUnknown::iid)) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++refs); }
  std::uint32_t Release() override { return static_cast<std::uint32_t>(--refs); }
};

TEST(ClassObjects, UnknownClassNullPointerAndTheInterfacesOfAClassObject) {
  // out starts non-null so the test can see GetClassObject clear it on failure.
  void* out = &out;
  // An interface id used as a class id is not in the table.
  EXPECT_EQ(GetClassObject(IID_IPPMenuHelper, IClassFactory::iid, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetClassObject(CLSID_PPMenuHelper, IClassFactory::iid, nullptr), E_POINTER);
  // A class object answers IUnknown and IClassFactory but not IDispatch.
  EXPECT_EQ(GetClassObject(CLSID_PPMenuHelper, IDispatch::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(CanUnloadNow(), S_OK);

  for (const ClassEntry& entry : ClassTable()) {
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(GetClassObject(*entry.clsid, IUnknown::iid, unknown.Out()), S_OK) << entry.name;
    ComPtr<IClassFactory> factory = ClassObject(*entry.clsid);
    // Asking twice for the same class returns the same object, whichever interface is requested.
    EXPECT_EQ(static_cast<IUnknown*>(factory.get()), unknown.get()) << "one class object per class";
    EXPECT_EQ(CanUnloadNow(), S_FALSE) << "a class object held from outside keeps the library";
  }
  // Once every ComPtr has gone out of scope the count is back to 0, although the class objects
  // themselves stay in the table.
  EXPECT_EQ(HookModule().GetLockCount(), 0);
}

TEST(ClassObjects, CreateInstanceRefusesAggregationAndUnknownInterfaces) {
  // A refused aggregation attempt must never take a reference to the outer object.
  CountingSite outer;
  for (const CLSID* clsid : {&CLSID_PPMenuHelper, &CLSID_PPAboutMenuHelper, &CLSID_PhoneParserCOM}) {
    ComPtr<IClassFactory> factory = ClassObject(*clsid);
    void* out = &out;
    // Any non-null outer unknown is refused with CLASS_E_NOAGGREGATION for all three classes, and
    // out is cleared.
    EXPECT_EQ(factory->CreateInstance(&outer, IUnknown::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outer.refs, 0);
  }
  ComPtr<IClassFactory> factory = ClassObject(CLSID_PPMenuHelper);
  void* out = &out;
  // IClassFactory is not among a command object's interfaces, so the newly made object is dropped.
  EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  factory.Reset();
  // A count of 0 shows the refused object was destroyed, not leaked.
  EXPECT_EQ(HookModule().GetLockCount(), 0) << "the object nobody could use is gone";
}

TEST(ClassObjects, LockServerAndLiveObjectsKeepTheLibrary) {
  ComPtr<IClassFactory> factory = ClassObject(CLSID_PPAboutMenuHelper);
  ComPtr<IOleCommandTarget> command;
  ASSERT_EQ(factory->CreateInstance(nullptr, IOleCommandTarget::iid, command.Out()), S_OK);
  // LockServer(true) adds a module lock that outlives the factory reference.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  factory.Reset();
  // The count is 2: the live command object and the server lock. The released factory reference no
  // longer counts.
  EXPECT_EQ(HookModule().GetLockCount(), 2);  // the object and the server lock
  command.Reset();
  // The object is gone, but the server lock still holds the library.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  factory = ClassObject(CLSID_PPAboutMenuHelper);
  // Unlocking works through a newly obtained reference to the same class object.
  EXPECT_EQ(factory->LockServer(false), S_OK);
  factory.Reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST(CommandObjects, AnswerExactlyTheirInterfacesAndKeepTheirSite) {
  struct Case {
    const CLSID* clsid;
    const IID* own;
    const IID* other;
    const char* typeName;
  } cases[] = {
      {&CLSID_PPMenuHelper, &IID_IPPMenuHelper, &IID_IPPAboutMenuHelper, "IPPMenuHelper"},
      {&CLSID_PPAboutMenuHelper, &IID_IPPAboutMenuHelper, &IID_IPPMenuHelper, "IPPAboutMenuHelper"},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> object;
    ASSERT_EQ(ClassObject(*c.clsid)->CreateInstance(nullptr, IUnknown::iid, object.Out()), S_OK);
    // Each command object answers these five interfaces.
    for (const IID* iid : {&IUnknown::iid, c.own, &IDispatch::iid, &IObjectWithSite::iid,
                           &IOleCommandTarget::iid}) {
      ComPtr<IUnknown> answer;
      EXPECT_EQ(object->QueryInterface(*iid, answer.Out()), S_OK) << c.typeName << GuidText(*iid);
    }
    // The other command's interface, the Browser Helper Object's interface and IClassFactory are
    // refused.
    for (const IID* iid : {c.other, &IID_IPhoneParserCOM, &IClassFactory::iid}) {
      void* answer = &answer;
      EXPECT_EQ(object->QueryInterface(*iid, &answer), E_NOINTERFACE) << c.typeName;
      EXPECT_EQ(answer, nullptr);
    }
    // A null output pointer gives E_POINTER.
    EXPECT_EQ(object->QueryInterface(IUnknown::iid, nullptr), E_POINTER);

    ComPtr<IDispatch> dispatch = Query<IDispatch>(object.get());
    const TypeInfo* info = nullptr;
    // Type info index 0 describes the object's dual interface by name. Any other index is out of
    // range.
    ASSERT_EQ(dispatch->GetTypeInfo(0, &info), S_OK);
    EXPECT_STREQ(info->name, c.typeName);
    EXPECT_EQ(dispatch->GetTypeInfo(1, &info), DISP_E_BADINDEX);
    const char* name = "Anything";
    std::int32_t id = 0;
    // The dual interfaces have no members, so no name resolves and no member can be invoked.
    EXPECT_EQ(dispatch->GetIDsOfNames(&name, 1, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(dispatch->Invoke(1, 1), DISP_E_MEMBERNOTFOUND);

    ComPtr<IObjectWithSite> withSite = Query<IObjectWithSite>(object.get());
    void* got = &got;
    // Without a site, GetSite fails and clears the output.
    EXPECT_EQ(withSite->GetSite(IUnknown::iid, &got), E_FAIL);
    EXPECT_EQ(got, nullptr);
    CountingSite site, second;
    EXPECT_EQ(withSite->SetSite(&site), S_OK);
    // SetSite takes exactly one reference to the site.
    EXPECT_EQ(site.refs, 1);
    ASSERT_EQ(withSite->GetSite(IUnknown::iid, &got), S_OK);
    EXPECT_EQ(got, &site);
    // Drops the reference GetSite added, leaving only the object's own.
    site.Release();
    EXPECT_EQ(withSite->SetSite(&second), S_OK);
    // Replacing the site releases the old one and references the new one.
    EXPECT_EQ(site.refs, 0);
    EXPECT_EQ(second.refs, 1);
    dispatch.Reset();
    withSite.Reset();
    object.Reset();
    EXPECT_EQ(second.refs, 0) << "the final release lets go of the site";
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// The Browser Helper Object answers its own interfaces only; a site that is no browser is kept
// but gives it no tab to work on.
TEST(PhoneParserObject, AnswersItsInterfacesAndKeepsASiteThatIsNoBrowser) {
  ComPtr<IUnknown> object;
  ASSERT_EQ(ClassObject(CLSID_PhoneParserCOM)->CreateInstance(nullptr, IUnknown::iid, object.Out()),
            S_OK);
  // The Browser Helper Object answers four interfaces. Unlike the command objects, it has no
  // IOleCommandTarget.
  for (const IID* iid : {&IUnknown::iid, &IID_IPhoneParserCOM, &IDispatch::iid,
                         &IObjectWithSite::iid}) {
    ComPtr<IUnknown> answer;
    EXPECT_EQ(object->QueryInterface(*iid, answer.Out()), S_OK) << GuidText(*iid);
  }
  for (const IID* iid : {&IID_IPPMenuHelper, &IOleCommandTarget::iid, &IClassFactory::iid}) {
    void* answer = &answer;
    EXPECT_EQ(object->QueryInterface(*iid, &answer), E_NOINTERFACE) << GuidText(*iid);
    EXPECT_EQ(answer, nullptr);
  }
  const TypeInfo* info = nullptr;
  ASSERT_EQ(Query<IDispatch>(object.get())->GetTypeInfo(0, &info), S_OK);
  EXPECT_STREQ(info->name, "IPhoneParserCOM");

  ComPtr<IObjectWithSite> withSite = Query<IObjectWithSite>(object.get());
  CountingSite site;
  EXPECT_EQ(withSite->SetSite(&site), S_OK);
  void* got = nullptr;
  ASSERT_EQ(withSite->GetSite(IUnknown::iid, &got), S_OK);
  EXPECT_EQ(got, &site);
  site.Release();
  // SetSite(nullptr) releases the stored site.
  EXPECT_EQ(withSite->SetSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 0);
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "a live object keeps the library";
  withSite.Reset();
  object.Reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST(CommandObjects, QueryStatusSetsTheFlagsOfExactlyOneCommand) {
  ComPtr<IOleCommandTarget> command;
  ASSERT_EQ(ClassObject(CLSID_PPMenuHelper)->CreateInstance(nullptr, IOleCommandTarget::iid,
                                                            command.Out()),
            S_OK);
  // With one command, its cmdf becomes SUPPORTED|ENABLED and its cmdID is left unchanged.
  OLECMD one[1] = {{7, 0}};
  EXPECT_EQ(command->QueryStatus(nullptr, 1, one, nullptr), S_OK);
  EXPECT_EQ(one[0].cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);
  EXPECT_EQ(one[0].cmdID, 7u);
  OLECMD two[2] = {{1, 0}, {2, 0x10}};
  // With two commands nothing is written, whatever the group: the first stays 0 and the second
  // keeps its 0x10.
  EXPECT_EQ(command->QueryStatus(&IID_IPPMenuHelper, 2, two, nullptr), S_OK);
  EXPECT_EQ(two[0].cmdf, 0u);
  EXPECT_EQ(two[1].cmdf, 0x10u);
  // A count of 0 with a null array is accepted.
  EXPECT_EQ(command->QueryStatus(nullptr, 0, nullptr, nullptr), S_OK);
}

TEST(HostCheck, RefusesAnyPathWithExplorerExeInAnyCase) {
  struct {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/opt/browser/iexplore.exe", true},
      {"/usr/lib/chromium/chromium", true},
      {"", true},
      {"/opt/EXPLORER.EXE", false},
      {"/home/u/explorer.exe/host", false},
      {"/x/Explorer.Exe.bak", false},
      {"/x/explorer_exe", true},
  };
  // The empty path and "explorer_exe" without the dot are allowed. The match is on the exact text,
  // in any letter case, anywhere in the path.
  for (const auto& c : cases) EXPECT_EQ(HostProgramAllowed(c.path), c.allowed) << c.path;
  // Only the first 260 characters are read.
  EXPECT_TRUE(HostProgramAllowed("/" + std::string(kMaxProgramPath, 'a') + "/explorer.exe"));
  // Worked example: 1 + 247 + 12 characters is exactly 260, so "explorer.exe" ends at the cut and
  // is found. In the line above it starts at character 262 and is cut away.
  EXPECT_FALSE(HostProgramAllowed("/" + std::string(kMaxProgramPath - 13, 'a') + "explorer.exe"));
}

}  // namespace
}  // namespace dialora::hook
