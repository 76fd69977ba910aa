// A download is saved only when a person asked for it, and the engine sends a download's
// request before the shell can cancel one nobody asked for: a one-time export link would be
// used up, and the server would do the work for nothing. The engine does not say at navigation
// time that a link asked for a download, so a click it would turn into one (a link or image-map
// area with a download attribute, to the page's own origin, a data: or a blob: address) that is
// no person's is stopped here, before any request: a script's click() or dispatched event, and
// every such click in a sub-frame. A person's click in the top document goes ahead, as does a
// script's on a data: or blob: address there (an export the page made, which sends no request):
// the shell decides those. Injected in every frame, before any page script.
(function () {
  const apply = Reflect.apply;
  const preventDefault = Event.prototype.preventDefault;
  const composedPath = Event.prototype.composedPath;
  const listen = EventTarget.prototype.addEventListener;
  const unlisten = EventTarget.prototype.removeEventListener;
  const rootOf = Node.prototype.getRootNode;
  const nativeClick = HTMLElement.prototype.click;
  const nativeDispatch = EventTarget.prototype.dispatchEvent;
  const XHTML = 'http://www.w3.org/1999/xhtml';

  // Whether the engine would make a download of a click on this node: the same test as its own,
  // where a cross-origin address ignores the attribute and is an ordinary link.
  function downloads(node) {
    if (!node.hasAttribute('download')) return false;
    let url;
    try {
      url = new URL(node.href);
    } catch (e) {
      return false;
    }
    return url.protocol === 'data:' || url.origin === self.origin;
  }

  // The innermost link handles a click; an anchor without an address is no link.
  function isLink(node) {
    return node.namespaceURI === XHTML && (node.localName === 'a' || node.localName === 'area') &&
      node.hasAttribute('href');
  }

  const top = window === window.top;
  function madeByThePage(link) {
    try {
      const scheme = new URL(link.href).protocol;
      return scheme === 'blob:' || scheme === 'data:';
    } catch (e) {
      return false;
    }
  }

  // isTrusted is each event's own and cannot be redefined: no script makes a trusted click.
  function refuse(event) {
    if (event.type !== 'click' || event.button === 2) return;
    const link = apply(composedPath, event, []).find(isLink);
    if (!link || !downloads(link)) return;
    if (top && (event.isTrusted || madeByThePage(link))) return;
    apply(preventDefault, event, []);
  }

  apply(listen, window, ['click', refuse, true]);

  // A script's click on a link outside the document (the usual way to start a download), or in
  // a shadow tree, never passes the window: it is watched from the root of the link's own tree
  // while it is dispatched.
  function guarded(target, call) {
    const root = target instanceof Node ? apply(rootOf, target, []) : null;
    const outside = root && root !== document;
    if (outside) apply(listen, root, ['click', refuse, true]);
    try {
      return call();
    } finally {
      if (outside) apply(unlisten, root, ['click', refuse, true]);
    }
  }
  HTMLElement.prototype.click = function click() {
    return guarded(this, () => apply(nativeClick, this, []));
  };
  // A click made with `new MouseEvent('click')` cannot be cancelled, yet a link acts on it: one
  // aimed at a download link is dispatched as a copy that can be.
  function cancelable(target, event) {
    if (!event || typeof event !== 'object' || event.type !== 'click' || event.cancelable !== false)
      return event;
    let link = null;
    for (let node = target; node && !link; node = node.parentNode || node.host) {
      if (node.nodeType === 1 && isLink(node)) link = node;
    }
    if (!link || !downloads(link)) return event;
    const init = {};
    for (const key in event) {
      if (typeof event[key] !== 'function') init[key] = event[key];
    }
    init.cancelable = true;
    try {
      return new event.constructor(event.type, init);
    } catch (e) {
      return event;
    }
  }
  EventTarget.prototype.dispatchEvent = function dispatchEvent(event) {
    const sent = cancelable(this, event);
    return guarded(this, () => apply(nativeDispatch, this, [sent]));
  };
})();
