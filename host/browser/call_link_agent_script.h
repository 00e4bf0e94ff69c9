// The script of the call-link agent: the call links' behaviour (hint, popup, press), run in an
// isolated world of every document, where the page's own scripts cannot reach it.
#pragma once

namespace dialora {

// The isolated world the agent runs in, and the binding through which it reports a press; the
// binding exists in that world only.
inline constexpr char kCallLinkWorld[] = "dialoraCallLinks";
inline constexpr char kCallPressBinding[] = "dialoraCallPress";

// Listens for the pointer on call links. Only events the browser marks trusted (real input)
// count: what a page script dispatches or calls itself is ignored. The number, timing and
// placement follow the page script the links were designed with: the hint 3 px right of and
// 19 px below an ordinary link (15 px below a secure one), hidden 200 ms after the pointer
// leaves or 10 s after it shows; a press opens the popup 200 ms later, 17 px below the link,
// 185 px wide, its frame 175 by 20; a second press on the open link closes it and shows the hint.
// The popup's frame is loaded by the host after the binding reports the link's address; this
// script never holds the digest. Style is set through the style objects, which a page's
// Content-Security-Policy does not govern. When the browser refuses to load the call page the
// host closes the popup again through __dialoraCallFailed.
inline constexpr char kCallLinkAgentScript[] = R"JS((() => {
  if (typeof dialoraCallPress !== 'function' || window.__dialoraCallLinks) return;
  window.__dialoraCallLinks = true;  // this world's own global: one agent per document
  const report = dialoraCallPress;
  let shownLink = null;    // the link whose popup is open
  let changedLink = null;  // the link opened last (its look is restored when the popup closes)
  let layerTimer = -1;
  let popupTimer = -1;
  const byId = (id) => document.getElementById(id);
  const isSecure = (link) => link.getAttribute('https') === '1';

  // The call link around node: node or one of its first five ancestors whose id names a link.
  const linkOf = (node) => {
    let e = node;
    for (let steps = 0; e && steps < 5; ++steps) {
      if (e.nodeType === 1 && String(e.id || '').indexOf('PhoneParser') >= 0) break;
      e = e.parentNode;
    }
    if (!e || e.nodeType !== 1 || String(e.id || '').indexOf('PhoneParser_') !== 0) return null;
    return e.hasAttribute('targetURL') ? e : null;
  };
  const pagePosition = (e) => {
    let left = 0, top = 0;
    for (; e; e = e.offsetParent) { left += e.offsetLeft; top += e.offsetTop; }
    return {left, top};
  };
  // The number as the link shows it: the container span of an ordinary link, the text after
  // "Call" of a secure one (its child nodes are the comments and pieces of the number).
  const numberText = (link) => {
    if (!isSecure(link)) {
      const node = link.childNodes[2];
      return node ? node.textContent : '';
    }
    return link.textContent.replace(/^\s*Call /, '');
  };

  const hideLayer = () => {
    const layer = byId('PhoneParser_PopupDiv');
    if (layer) layer.style.visibility = 'hidden';
    if (layerTimer !== -1) clearTimeout(layerTimer);
    layerTimer = -1;
  };
  const showLayer = (link) => {
    const text = numberText(link);
    const layer = byId('PhoneParser_PopupDiv');
    if (!text || !layer) return;
    layer.style.visibility = 'visible';
    layer.textContent = 'Click here to call number ' + text;
    const at = pagePosition(link);
    layer.style.left = (isSecure(link) ? at.left : at.left + 3) + 'px';
    layer.style.top = (at.top + (isSecure(link) ? 15 : 19)) + 'px';
    if (layerTimer !== -1) clearTimeout(layerTimer);
    layerTimer = setTimeout(hideLayer, 10000);
  };
  const setLook = (link, expanded) => {
    if (!link || isSecure(link)) return;
    const names = expanded
        ? ['dialora__leftimgExpanded', 'dialora__containerInExpanded', 'dialora__rightimgExpanded']
        : ['dialora__leftimg', 'dialora__containerIn', 'dialora__rightimg'];
    for (let i = 1; i <= 3; ++i) if (link.childNodes[i]) link.childNodes[i].className = names[i - 1];
  };
  const hidePopup = () => {
    const frame = byId('PhoneParserFrame');
    if (shownLink && frame && frame.contentWindow) frame.contentWindow.location.replace('about:blank');
    const div = byId('PhoneParserDiv');
    if (div) div.style.visibility = 'hidden';
    setLook(changedLink, false);
    shownLink = null;
  };
  const displayPopup = (link) => {
    popupTimer = -1;
    if (link === changedLink) {  // a second press on the open link: show the hint instead
      changedLink = null;
      showLayer(link);
      return;
    }
    const div = byId('PhoneParserDiv');
    const frame = byId('PhoneParserFrame');
    if (!div || !frame || !link.isConnected) return;
    changedLink = link;
    setLook(link, true);
    const at = pagePosition(link);
    const width = 185;
    const shift = (width - link.offsetWidth) / 2;
    const spacer = isSecure(link) || !link.childNodes[0] ? 0 : link.childNodes[0].offsetWidth;
    div.style.top = (at.top + 17) + 'px';
    div.style.left = (isSecure(link) ? at.left - shift : at.left + spacer - shift) + 'px';
    div.style.height = '20px';
    div.style.width = width + 'px';
    div.style.padding = '0px';
    div.style.margin = '0px';
    frame.style.margin = '0px';
    frame.style.padding = '0px';
    frame.style.width = (width - 10) + 'px';
    frame.style.height = div.style.height;
    report(String(link.getAttribute('targetURL')));  // the host loads the call page
    div.style.visibility = 'visible';
    shownLink = link;
  };

  // The host calls this (in this world only) when the browser would not load the call page, as
  // under a page policy whose frame-src leaves the telephony server out: the popup closes and
  // the link looks as before.
  window.__dialoraCallFailed = () => {
    hidePopup();
    changedLink = null;
  };

  document.addEventListener('mouseover', (event) => {
    if (!event.isTrusted) return;
    const link = linkOf(event.target);
    if (!link || (shownLink && link === changedLink)) return;
    showLayer(link);
  }, true);
  document.addEventListener('mouseout', (event) => {
    if (!event.isTrusted || !linkOf(event.target)) return;
    if (layerTimer !== -1) clearTimeout(layerTimer);
    layerTimer = setTimeout(hideLayer, 200);
  }, true);
  document.addEventListener('mousedown', (event) => {
    if (!event.isTrusted) return;
    const link = linkOf(event.target);
    if (!link) return;
    hideLayer();
    hidePopup();
    if (popupTimer !== -1) clearTimeout(popupTimer);
    popupTimer = setTimeout(() => displayPopup(link), 200);
  }, true);
})())JS";

}  // namespace dialora
