// Page injection: before the first call link appears in a document, the add-on puts into it the
// page script that gives call links their behaviour, the hidden popup container with its frame,
// the style sheet and the hidden hover layer for the hint.
//
// Works on any document implementation (in-process or the live browser page). Threads: the
// thread that owns the document (the tab's loop).
#pragma once

#include "platform/dom/document.h"

namespace dialora {

// Ids of the inserted elements; the page script finds them by these.
inline constexpr char kScriptId[] = "PhoneParserScript";
inline constexpr char kPopupContainerId[] = "PhoneParserDiv";
inline constexpr char kHoverLayerId[] = "PhoneParser_PopupDiv";
inline constexpr char kStyleSheetId[] = "DialoraPhoneParserCSS";
// The style file of secure pages, relative to the installation folder.
inline constexpr char kSecureStyleFile[] = "imgs\\DialoraHTTPSCSS.css";

// The four steps, in order: script, popup container, style sheet, hover layer. A document that
// already holds the script was prepared before: nothing at all is inserted then. Returns 0, or -1
// at the first failing step (the steps already done stay in the page).
int InjectPageSupport(Document& document, bool secure);

// The steps one by one. Each returns 0 or -1.
int InsertScript(Document& document);  // also 0 (doing nothing) when the script is there
int InsertPopupContainer(Document& document, bool secure);
int InsertStyleSheet(Document& document, bool secure);
int InsertHoverLayer(Document& document);

// Inserts `element` as the first child of the document's body; 0 without a body (nothing
// inserted), -1 when the insertion fails.
int InsertAtBodyStart(Document& document, const ElementPtr& element);

}  // namespace dialora
