// Call links: the names the links' handler attributes call, and the state they once kept.
//
// What a call link does (the hint, the popup and the call) is no longer done by a script of the
// page: anything in the page can be read, called and imitated by the page's own scripts, so a
// call opened from here would open on any script's say, with an address any script could read.
// The add-on's agent does it instead, out of the page's reach, on real presses only. These
// functions stay so that the links' handler attributes find what they call; they open nothing.
var phoneParserPopupDisplayed = false;
var changedElement = null;
var lastSelectedElement = null;
var Dialora_TargetElement = null;
var Dialora_PopupTimerId = -1;

// The call link around elem: elem or one of its first five ancestors whose id names a link.
function Dialora_GetTopElement(elem) {
  var steps = 0;
  while (elem && steps < 5 && (!elem.id || String(elem.id).indexOf("PhoneParser") < 0)) {
    if (!elem.parentNode) break;
    elem = elem.parentNode;
    steps++;
  }
  return elem;
}

function PP_OnMouseOut() {
}

function PP_OnMouseOver() {
}

function PP_OnMouseDown() {
}

function getPopupDivWidth(element) {
  return 185;
}

function getPopupXDisplacement(element) {
  return element.childNodes[0].offsetWidth;
}

function Dialora_DisplayPopup() {
}

function hidePopup() {
}

function Dialora_ShowLayer(inner_html_text, targetElem) {
}

function Dialora_HideLayer() {
}
