// Call links: the hint shown while the pointer rests on a link, and the popup whose frame loads
// the link's call URL when the link is pressed.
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
  if (Dialora_PopupTimerId != -1) clearTimeout(Dialora_PopupTimerId);
  Dialora_PopupTimerId = setTimeout("Dialora_HideLayer()", 200);
}

function PP_OnMouseOver() {
  try {
    var link = null;
    if (window.event) link = Dialora_GetTopElement(window.event.srcElement);
    // Without an event (a call from the popup timer) the last pressed element stands for it.
    if (!link) link = Dialora_GetTopElement(lastSelectedElement);
    if (phoneParserPopupDisplayed && link == changedElement) return;
    var secure = link.getAttribute("https") == "1";
    var node = link.childNodes[secure ? 1 : 2];
    var text = node.innerText;
    if (text === undefined || text == "undefined") return;
    Dialora_ShowLayer("Click here to call number " + text, link);
  } catch (e) {
  }
}

function PP_OnMouseDown() {
  var source = window.event ? window.event.srcElement : null;
  lastSelectedElement = source;
  Dialora_HideLayer();
  hidePopup();
  Dialora_TargetElement = source;
  setTimeout("Dialora_DisplayPopup()", 200);
}

function getPopupDivWidth(element) {
  return 185;
}

function getPopupXDisplacement(element) {
  return element.childNodes[0].offsetWidth;
}

function Dialora_DisplayPopup() {
  var link = Dialora_GetTopElement(Dialora_TargetElement);
  if (link == changedElement) {
    // A second press on the open link: hidePopup closed it; show the hint instead.
    changedElement = null;
    PP_OnMouseOver();
    return;
  }
  changedElement = link;
  var secure = link.getAttribute("https") == "1";
  if (!secure) {
    link.childNodes[1].className = "dialora__leftimgExpanded";
    link.childNodes[2].className = "dialora__containerInExpanded";
    link.childNodes[3].className = "dialora__rightimgExpanded";
  }
  var left = 0;
  var top = 0;
  for (var e = link; e; e = e.offsetParent) {
    left += e.offsetLeft;
    top += e.offsetTop;
  }
  var width = getPopupDivWidth(link);
  var shift = (width - link.offsetWidth) / 2;
  var div = document.getElementById("PhoneParserDiv");
  div.style.top = (top + 17) + "px";
  div.style.left = (secure ? left - shift : left + getPopupXDisplacement(link) - shift) + "px";
  div.style.height = "20px";
  div.style.width = width + "px";
  div.style.padding = "0px";
  div.style.margin = "0px";
  var frame = document.getElementById("PhoneParserFrame");
  frame.style.width = (width - 10) + "px";
  frame.style.height = div.style.height;
  frame.contentWindow.location.replace(link.getAttribute("targetURL"));
  div.style.visibility = "visible";
  phoneParserPopupDisplayed = true;
}

function hidePopup() {
  var frame = document.getElementById("PhoneParserFrame");
  if (frame && frame.contentWindow) frame.contentWindow.location.replace("about:blank");
  var div = document.getElementById("PhoneParserDiv");
  if (div) div.style.visibility = "hidden";
  if (changedElement && changedElement.getAttribute("https") != "1") {
    changedElement.childNodes[1].className = "dialora__leftimg";
    changedElement.childNodes[2].className = "dialora__containerIn";
    changedElement.childNodes[3].className = "dialora__rightimg";
  }
  phoneParserPopupDisplayed = false;
}

function Dialora_ShowLayer(inner_html_text, targetElem) {
  if (inner_html_text === undefined || inner_html_text == "undefined") return;
  var layer = document.getElementById("PhoneParser_PopupDiv");
  layer.style.visibility = "visible";
  layer.innerHTML = inner_html_text;
  var left = 0;
  var top = 0;
  for (var e = targetElem; e; e = e.offsetParent) {
    left += e.offsetLeft;
    top += e.offsetTop;
  }
  if (targetElem.getAttribute("https") == "1") {
    layer.style.left = left + "px";
    layer.style.top = (top + 15) + "px";
  } else {
    layer.style.left = (left + 3) + "px";
    layer.style.top = (top + 19) + "px";
  }
  if (Dialora_PopupTimerId != -1) clearTimeout(Dialora_PopupTimerId);
  Dialora_PopupTimerId = setTimeout("Dialora_HideLayer()", 10000);
}

function Dialora_HideLayer() {
  var layer = document.getElementById("PhoneParser_PopupDiv");
  if (layer) layer.style.visibility = "hidden";
  if (Dialora_PopupTimerId != -1) clearTimeout(Dialora_PopupTimerId);
  Dialora_PopupTimerId = -1;
}
