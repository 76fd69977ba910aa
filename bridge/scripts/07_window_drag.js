// Elements marked with data-quillmark-drag-region move the window: a press starts a drag, a
// double click that ends where it began toggles maximise.
(function () {
  const ATTRIBUTE = 'data-quillmark-drag-region';
  const INTERACTIVE = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

  function blocksDragging(element) {
    if (INTERACTIVE.has(element.tagName) || element.isContentEditable) return true;
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && ROLES.has(role);
  }

  // Walks from the target outwards; the first element with a say decides.
  function inDragRegion(path) {
    for (let i = 0; i < path.length; i++) {
      const element = path[i];
      if (!(element instanceof Element)) continue;
      const value = element.getAttribute(ATTRIBUTE);
      if (value === null) {
        if (blocksDragging(element)) return false;
        continue;
      }
      if (value === 'false') return false;
      if (value === 'deep') return true;
      return i === 0;  // bare or "true": the element itself only
    }
    return false;
  }

  let doubleClickAt = null;
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!inDragRegion(event.composedPath())) return;
    if (event.detail === 1) {
      event.preventDefault();
      event.stopImmediatePropagation();
      window.__quillmarkBridge.invoke('plugin:window|start_dragging');
    } else {
      doubleClickAt = [event.clientX, event.clientY];
    }
  });
  document.addEventListener('mouseup', (event) => {
    if (event.button !== 0 || event.detail !== 2 || !doubleClickAt) return;
    const [x, y] = doubleClickAt;
    doubleClickAt = null;
    if (event.clientX === x && event.clientY === y && inDragRegion(event.composedPath())) {
      window.__quillmarkBridge.invoke('plugin:window|internal_toggle_maximize');
    }
  });
})();
