#include "platform/dom/devtools/page_agent_script.h"

namespace dialora {

// The agent. It is evaluated once in the host's isolated world of a page and gives an object whose
// methods the host calls with plain values (numbers, strings, arrays) and which answers plain values.
//
// It takes every DOM getter, setter and method it uses from this world's prototypes when it is
// installed, so neither a page script (which lives in another world) nor a named element that
// shadows a property ("<input name=innerHTML>") changes what it reads or writes.
//
// Node table: every element or comment the host has heard of has a number (a snapshot's numbers
// are positive; the host numbers the nodes its writes are to create with negative numbers, and a
// commit checks and records them). Documents (the top one, same-origin frames) are numbered too.
//
// A scan reads through one snapshot (walked in slices of a few milliseconds, answers bounded in
// size) while a MutationObserver watches the document; its writes come in one commit, refused when
// the page changed since the snapshot, and checked write by write against what the host predicted.
const char kPageAgentScript[] = R"JS((function () {
'use strict';
const desc = function (proto, name) {
  for (let p = proto; p !== null; p = Object.getPrototypeOf(p)) {
    const d = Object.getOwnPropertyDescriptor(p, name);
    if (d !== undefined) return d;
  }
  throw new Error('no ' + name);
};
const getter = function (proto, name) { const f = desc(proto, name).get; return function (o) { return f.call(o); }; };
const setter = function (proto, name) { const f = desc(proto, name).set; return function (o, v) { f.call(o, v); }; };
const method = function (proto, name) { const f = desc(proto, name).value; return function (o, ...a) { return f.apply(o, a); }; };
const N = Node.prototype, E = Element.prototype, H = HTMLElement.prototype, D = Document.prototype;
const nodeType = getter(N, 'nodeType'), firstChild = getter(N, 'firstChild');
const nextSibling = getter(N, 'nextSibling'), previousSibling = getter(N, 'previousSibling');
const parentNode = getter(N, 'parentNode'), textContent = getter(N, 'textContent');
const tagName = getter(E, 'tagName'), elementId = getter(E, 'id');
const innerHTML = getter(E, 'innerHTML'), setInnerHTML = setter(E, 'innerHTML');
const outerHTML = getter(E, 'outerHTML'), setOuterHTML = setter(E, 'outerHTML');
const setAttribute = method(E, 'setAttribute'), attributes = getter(E, 'attributes');
const hasAttribute = method(E, 'hasAttribute'), getAttribute = method(E, 'getAttribute');
const innerTextOf = getter(H, 'innerText'), contentEditableOf = getter(H, 'contentEditable');
const isContentEditableOf = getter(H, 'isContentEditable');
const commentData = getter(CharacterData.prototype, 'data');
const bodyOf = getter(D, 'body'), querySelectorAll = method(D, 'querySelectorAll');
const getElementById = method(D, 'getElementById'), docElement = getter(D, 'documentElement');
const defaultView = getter(D, 'defaultView');
const frameDocument = getter(HTMLIFrameElement.prototype, 'contentDocument');
const frameDocument2 = getter(HTMLFrameElement.prototype, 'contentDocument');
const objectDocument = getter(HTMLObjectElement.prototype, 'contentDocument');
const now = performance.now.bind(performance);
const Observer = MutationObserver, observe = MutationObserver.prototype.observe;
const takeRecords = MutationObserver.prototype.takeRecords;
const disconnect = MutationObserver.prototype.disconnect;
const isHtml = function (n) { return n instanceof HTMLElement || (n && n.ownerDocument && n.ownerDocument.defaultView && n instanceof n.ownerDocument.defaultView.HTMLElement); };

const nodes = new Map();   // number -> node
const numbers = new Map(); // node -> number
let nextNumber = 1;
const docs = new Map();    // number -> document
let nextDoc = 1;
const number = function (n) {
  let k = numbers.get(n);
  if (k === undefined) { k = nextNumber++; nodes.set(k, n); numbers.set(n, k); }
  return k;
};
const record = function (k, n) { nodes.set(k, n); numbers.set(n, k); };

// Element and comment children, as the host's document model lists them.
const kids = function (n) {
  const out = [];
  for (let c = firstChild(n); c !== null; c = nextSibling(c)) {
    const t = nodeType(c);
    if (t === 1 || t === 8) out.push(c);
  }
  return out;
};
const tagOf = function (n) { return nodeType(n) === 8 ? '!' : tagName(n); };
const visibleText = function (n) {
  if (nodeType(n) !== 1) return '';
  try { const t = innerTextOf(n); if (typeof t === 'string') return t; } catch (e) {}
  return textContent(n);
};
const editable = function (n) {
  try { const v = contentEditableOf(n); return typeof v === 'string' ? v : null; } catch (e) { return null; }
};
const outerOf = function (n) { return nodeType(n) === 8 ? '<!--' + commentData(n) + '-->' : outerHTML(n); };
// Bytes of the text's UTF-8 form (a lone surrogate counts as U+FFFD), or limit + 1 once over it.
const utf8Length = function (s, limit) {
  if (s.length > limit) return limit + 1;
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1; else if (c < 0x800) n += 2;
    else if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xFC00) === 0xDC00) { n += 4; i++; }
    else n += 3;
    if (n > limit) return limit + 1;
  }
  return n;
};
// The scanner's quick pre-test of a visible text: five characters of 0-9 - blank ( ) + . in a row.
// Every one of them is ASCII, so the test on UTF-16 agrees with the test on the UTF-8 form.
const candidate = /[0-9\- ()+.]{5}/;
// Elements the scanner never enters: their texts are not worth computing ahead of time.
const unentered = new Set(['!', 'A', 'APPLET', 'AREA', 'BASE', 'BASEFONT', 'BGSOUND', 'BR', 'CODE',
  'EMBED', 'FIELDSET', 'FRAME', 'FRAMESET', 'IMG', 'INPUT', 'LINK', 'MAP', 'MARQUEE', 'MENU', 'NOBR',
  'NOSCRIPT', 'OBJECT', 'PARAM', 'SCRIPT', 'STYLE', 'TEXTAREA', 'WBR', 'XML']);

// One node's entry: [number, tag, id, contentEditable, textState, text, htmlState, html, outer,
// children]. textState: 0 text given, 1 longer than the limit, 2 no candidate (text left out),
// -1 not read. htmlState: 0 given, 1 longer than the limit, -1 not read. outer: the outerHTML when
// the parent's HTML is given (null otherwise). children: numbers, or null when not listed.
const describe = function (n, withOuter, limit, queue) {
  const k = number(n);
  const tag = tagOf(n);
  const e = [k, tag, null, null, -1, null, -1, null, null, null];
  let size = 64 + tag.length;
  if (withOuter) { const o = outerOf(n); if (utf8Length(o, limit) <= limit) { e[8] = o; size += o.length; } }
  if (tag === '!') return [e, size];
  const id = elementId(n);
  e[2] = id.length <= 1024 ? id : null;
  e[3] = editable(n);
  if (unentered.has(tag.toUpperCase()) || id.startsWith('PhoneParser_') || e[3] === 'true') return [e, size + (e[2] || '').length];
  size += (e[2] || '').length;
  const text = visibleText(n);
  let childOuter = false;
  if (utf8Length(text, limit) > limit) {
    e[4] = 1;
  } else if (!candidate.test(text)) {
    e[4] = 2;
    return [e, size];
  } else {
    e[4] = 0; e[5] = text; size += text.length;
    // A "pre" is written whole: the scanner reads its own markup too.
    if (e[8] === null && tag === 'PRE') { const o = outerOf(n); if (utf8Length(o, limit) <= limit) { e[8] = o; size += o.length; } }
    const html = nodeType(n) === 1 ? innerHTML(n) : '';
    if (utf8Length(html, limit) > limit) { e[6] = 1; }
    else { e[6] = 0; e[7] = html; size += html.length; childOuter = true; }
  }
  const list = kids(n);
  e[9] = list.map(number);
  size += 8 * list.length;
  for (let i = list.length - 1; i >= 0; i--) queue.push([list[i], childOuter]);
  return [e, size];
};

// Marker numbers in use in a document, as sorted ranges [from, to].
const markerRanges = function (doc) {
  const found = [];
  for (const el of querySelectorAll(doc, '[id^="PhoneParser_"]')) {
    const m = /^PhoneParser_(0|[1-9][0-9]{0,9})$/.exec(elementId(el));
    if (m !== null && Number(m[1]) <= 2147483647) found.push(Number(m[1]));
  }
  found.sort(function (a, b) { return a - b; });
  const ranges = [];
  for (const v of found) {
    const last = ranges[ranges.length - 1];
    if (last !== undefined && v <= last[1] + 1) last[1] = Math.max(last[1], v);
    else ranges.push([v, v]);
  }
  return ranges;
};

const sessions = new Map(); // document number -> its open scan session
const watch = function (doc) {
  const s = { changed: false, queue: [], observer: null };
  s.observer = new Observer(function () { s.changed = true; });
  observe.call(s.observer, doc, { subtree: true, childList: true, attributes: true, characterData: true });
  return s;
};
const pageChanged = function (s) {
  if (s.changed) return true;
  if (takeRecords.call(s.observer).length !== 0) s.changed = true;
  return s.changed;
};
const end = function (d) {
  const s = sessions.get(d);
  if (s !== undefined) { disconnect.call(s.observer); sessions.delete(d); }
};

const agent = {
  // The number of a document (the top one is given when the agent is installed).
  document: function (doc) {
    for (const [k, d] of docs) if (d === doc) return k;
    docs.set(nextDoc, doc);
    return nextDoc++;
  },
  // Starts a scan session on document d and walks its body: see next().
  begin: function (d, limit, budgetMs, maxAnswer) {
    end(d);
    const doc = docs.get(d);
    const s = watch(doc);
    sessions.set(d, s);
    const body = bodyOf(doc);
    const head = { body: null, fileSize: null, markers: markerRanges(doc) };
    if (body !== null) {
      head.body = number(body);
      head.isContentEditable = isHtml(body) ? isContentEditableOf(body) : null;
      head.validSize = null;
      for (const a of attributes(body)) if (a.name.toLowerCase() === 'kovravalidsize') { head.validSize = a.value; break; }
      s.queue.push([body, false]);
    }
    try {
      const e = defaultView(doc).performance.getEntriesByType('navigation')[0];
      head.fileSize = e && e.decodedBodySize > 0 ? String(e.decodedBodySize) : null;
    } catch (e) { head.fileSize = null; }
    const r = agent.next(d, limit, budgetMs, maxAnswer);
    r.head = head;
    return r;
  },
  // The next slice of the session's walk: {nodes: [...], more: bool, changed: bool}.
  next: function (d, limit, budgetMs, maxAnswer) {
    const s = sessions.get(d);
    if (s === undefined) return null;
    const start = now();
    const out = [];
    let size = 0;
    while (s.queue.length !== 0 && size < maxAnswer && now() - start < budgetMs) {
      const [n, withOuter] = s.queue.pop();
      const [e, bytes] = describe(n, withOuter, limit, s.queue);
      out.push(e);
      size += bytes;
    }
    return { nodes: out, more: s.queue.length !== 0, changed: pageChanged(s) };
  },
  // Applies writes of a session in order, for about budgetMs at most: {applied: n} (n may be
  // fewer than given: the host sends the rest again), or {refused: 'changed' | 'gone' |
  // 'unexpected', applied: n}. With `last`, the writes given end the commit: once all are made
  // the session ends and the answer carries the document's frames.
  commit: function (d, ops, last, budgetMs) {
    const s = sessions.get(d);
    if (s !== undefined && pageChanged(s)) { end(d); return { refused: 'changed', applied: 0 }; }
    const start = now();
    let i = 0;
    for (; i < ops.length && (i === 0 || now() - start < budgetMs); i++) {
      const r = apply(ops[i]);
      if (r !== null) { end(d); return { refused: r, applied: i }; }
    }
    if (s !== undefined) takeRecords.call(s.observer);  // our own writes
    if (i < ops.length || !last) return { applied: i };
    end(d);
    return { applied: i, frames: agent.frames(d) };
  },
  // Ends a session without writing; gives the document's frames, as commit does.
  end: function (d) { end(d); return { frames: agent.frames(d) }; },
  // Reads one node: [tag, id, contentEditable, innerText, innerHTML, outerHTML, children] as
  // asked by `what` (a string of letters t i e x h o c); null for a node that is gone.
  read: function (k, what) {
    const n = nodes.get(k);
    if (n === undefined) return null;
    const out = {};
    const el = nodeType(n) === 1;
    if (what.includes('t')) out.t = tagOf(n);
    if (what.includes('i')) out.i = el ? elementId(n) : '';
    if (what.includes('e')) out.e = el ? editable(n) : null;
    if (what.includes('x')) out.x = visibleText(n);
    if (what.includes('h')) out.h = el ? innerHTML(n) : '';
    if (what.includes('o')) out.o = outerOf(n);
    if (what.includes('c')) out.c = kids(n).map(number);
    return out;
  },
  // A long text of a node, in pieces of at most `size` UTF-16 units: [total length, piece].
  piece: function (k, kind, from, size) {
    const n = nodes.get(k);
    if (n === undefined) return null;
    const t = kind === 'x' ? visibleText(n) : kind === 'h' ? (nodeType(n) === 1 ? innerHTML(n) : '') : outerOf(n);
    let to = Math.min(t.length, from + size);
    if (to < t.length && (t.charCodeAt(to - 1) & 0xFC00) === 0xD800) to--;  // not in a pair
    return [t.length, t.substring(from, to)];
  },
  // Whether document d holds an element with this id.
  hasId: function (d, id) { return getElementById(docs.get(d), id) !== null; },
  // The node itself, for operations the agent does not offer.
  node: function (k) { const n = nodes.get(k); return n === undefined ? null : n; },
  docObject: function (d) { const doc = docs.get(d); return doc === undefined ? null : doc; },
  // Numbers a node given by the host (an element made by a live call, for instance).
  adopt: function (n) { return number(n); },
  // The frames and objects of document d: [[number, kind, document number or null], ...], kind 1
  // for a frame (an embedded browser), 0 for another object. A frame of another origin has no
  // document here.
  frames: function (d) {
    const out = [];
    for (const el of querySelectorAll(docs.get(d), 'iframe, frame, object, embed')) {
      const isFrame = el instanceof HTMLIFrameElement || el instanceof HTMLFrameElement ||
          (el.ownerDocument.defaultView !== null && (el instanceof el.ownerDocument.defaultView.HTMLIFrameElement ||
           el instanceof el.ownerDocument.defaultView.HTMLFrameElement));
      let doc = null;
      if (isFrame) {
        try { doc = el.tagName === 'IFRAME' ? frameDocument(el) : frameDocument2(el); } catch (e) { doc = null; }
      }
      out.push([number(el), isFrame ? 1 : 0, doc === null || doc === undefined ? null : agent.document(doc)]);
    }
    return out;
  },
  // The pre-test on each of the texts (the tests hold it against the scanner's own).
  candidates: function (texts) { return texts.map(function (t) { return candidate.test(t); }); },
  // Forgets the nodes of a document the host no longer holds.
  forget: function (list) { for (const k of list) { const n = nodes.get(k); if (n !== undefined) { nodes.delete(k); numbers.delete(n); } } return true; },
};

// One write: [kind, target, value, prediction...]. Gives null when done as predicted.
const apply = function (op) {
  const n = nodes.get(op[1]);
  if (n === undefined) return 'gone';
  if (op[0] === 'a') { setAttribute(n, op[2], op[3]); return null; }
  if (op[0] === 'i') {
    setInnerHTML(n, op[2]);
    return matches(kids(n), op[3]) ? null : 'unexpected';
  }
  if (op[0] === 'o') {
    const parent = parentNode(n);
    if (parent === null) { setOuterHTML(n, op[2]); return null; }  // a detached element: nothing to see
    const before = previousSibling(n), after = nextSibling(n);
    setOuterHTML(n, op[2]);
    const made = [];
    for (let c = before === null ? firstChild(parent) : nextSibling(before); c !== null && c !== after; c = nextSibling(c)) {
      const t = nodeType(c);
      if (t === 1 || t === 8) made.push(c);
    }
    return matches(made, [op[3]]) ? null : 'unexpected';
  }
  return 'unexpected';
};
// Checks the nodes a write made against the prediction and numbers them. A prediction is
// [number, 'm', markerId] (a marker span), [number, 'c', original, children] (a copy of an earlier
// node, with the host's numbers of its descendants in the same shape) or [number, 'n', tag,
// children] (a new element whose children are predicted in turn).
const matches = function (made, predicted) {
  if (made.length !== predicted.length) return false;
  for (let i = 0; i < made.length; i++) {
    const m = made[i], p = predicted[i];
    if (p[1] === 'm') {
      if (nodeType(m) !== 1 || tagName(m) !== 'SPAN' || elementId(m) !== p[2]) return false;
      record(p[0], m);
    } else if (p[1] === 'c') {
      const original = nodes.get(p[2]);
      if (original === undefined || outerOf(m) !== outerOf(original)) return false;
      if (!shape(m, p)) return false;
    } else {
      if (nodeType(m) !== 1 || tagName(m) !== p[2]) return false;
      record(p[0], m);
      if (p[3] !== null && !matches(kids(m), p[3])) return false;
    }
  }
  return true;
};
const shape = function (m, p) {
  record(p[0], m);
  if (p[3] === null) return true;
  const list = kids(m);
  if (list.length !== p[3].length) return false;
  for (let i = 0; i < list.length; i++) if (!shape(list[i], p[3][i])) return false;
  return true;
};

return agent;
})())JS";

}  // namespace dialora
