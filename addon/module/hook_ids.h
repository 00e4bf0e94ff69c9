// The add-on library's own identifiers: its classes, application, type library, interfaces and
// the two browser-extension entries. The registration scripts in resources/ carry the same texts.
#pragma once

#include "platform/com/com.h"

namespace dialora::hook {

using com::GUID;

// {043136F5-55D8-4969-A0B5-88378CD522F1}
inline constexpr GUID CLSID_PhoneParserCOM{
    0x043136F5, 0x55D8, 0x4969, {0xA0, 0xB5, 0x88, 0x37, 0x8C, 0xD5, 0x22, 0xF1}};
// {4CC4DE7C-AAC4-4D87-8BA1-DE3EFE06FD05}
inline constexpr GUID CLSID_PPAboutMenuHelper{
    0x4CC4DE7C, 0xAAC4, 0x4D87, {0x8B, 0xA1, 0xDE, 0x3E, 0xFE, 0x06, 0xFD, 0x05}};
// {383D1CD3-210D-4F96-BD06-9E2A2EE0BF9F}
inline constexpr GUID CLSID_PPMenuHelper{
    0x383D1CD3, 0x210D, 0x4F96, {0xBD, 0x06, 0x9E, 0x2A, 0x2E, 0xE0, 0xBF, 0x9F}};
// {AC031CA1-39DF-453A-B680-F58DC086D804}
inline constexpr GUID APPID_DialoraHook{
    0xAC031CA1, 0x39DF, 0x453A, {0xB6, 0x80, 0xF5, 0x8D, 0xC0, 0x86, 0xD8, 0x04}};
// {C8C4A714-48DE-4D98-BD86-B105AA4F0EF4}
inline constexpr GUID LIBID_DialoraHookLib{
    0xC8C4A714, 0x48DE, 0x4D98, {0xBD, 0x86, 0xB1, 0x05, 0xAA, 0x4F, 0x0E, 0xF4}};
// {0F2CBD88-1560-49CD-A073-B293B8BEF37B}
inline constexpr GUID IID_IPhoneParserCOM{
    0x0F2CBD88, 0x1560, 0x49CD, {0xA0, 0x73, 0xB2, 0x93, 0xB8, 0xBE, 0xF3, 0x7B}};
// {D0DF2FF0-3EEF-4C56-9D0C-2EE37638A288}
inline constexpr GUID IID_IPPMenuHelper{
    0xD0DF2FF0, 0x3EEF, 0x4C56, {0x9D, 0x0C, 0x2E, 0xE3, 0x76, 0x38, 0xA2, 0x88}};
// {F38CE69C-726B-47B1-93A9-4B8951EF0BA7}
inline constexpr GUID IID_IPPAboutMenuHelper{
    0xF38CE69C, 0x726B, 0x47B1, {0x93, 0xA9, 0x4B, 0x89, 0x51, 0xEF, 0x0B, 0xA7}};
// The Help-menu entry: {59B94D08-9359-4AF2-907A-62945E86FAE7}
inline constexpr GUID EXTENSION_AboutEntry{
    0x59B94D08, 0x9359, 0x4AF2, {0x90, 0x7A, 0x62, 0x94, 0x5E, 0x86, 0xFA, 0xE7}};
// The toolbar button: {17E4E4BE-5C31-4751-8D58-076E258D2EBE}
inline constexpr GUID EXTENSION_Button{
    0x17E4E4BE, 0x5C31, 0x4751, {0x8D, 0x58, 0x07, 0x6E, 0x25, 0x8D, 0x2E, 0xBE}};

// The browser's own command-extension class that the Extensions entries name.
inline constexpr char kBrowserCommandExtensionClass[] = "{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}";

// The dual interfaces of the three classes; no members of their own.
struct IPhoneParserCOM : com::IDispatch {
  static constexpr com::IID iid = IID_IPhoneParserCOM;
};
struct IPPMenuHelper : com::IDispatch {
  static constexpr com::IID iid = IID_IPPMenuHelper;
};
struct IPPAboutMenuHelper : com::IDispatch {
  static constexpr com::IID iid = IID_IPPAboutMenuHelper;
};

}  // namespace dialora::hook
