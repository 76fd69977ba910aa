// CodeMirror 6 with the markdown language on a long document, the cursor at its start and the
// focus in it. CodeMirror hides the native caret and draws a blinking cursor of its own.
import { EditorView, basicSetup } from "codemirror";
import { markdown } from "@codemirror/lang-markdown";
import { document } from "./document.js";

const view = new EditorView({
  doc: document(),
  extensions: [basicSetup, markdown(), EditorView.theme({
    "&": { height: "100%", color: "#fff", backgroundColor: "#3366cc" },
    ".cm-content": { font: "48px/64px monospace", padding: "24px 0", caretColor: "#fff" },
    ".cm-line": { padding: "0 24px" },
    // As thin as the native caret, so that a glyph is told from a blink by the pixels it changes.
    ".cm-cursor": { borderLeftColor: "#fff", borderLeftWidth: "1px" },
    ".cm-gutters": { display: "none" },
    ".cm-activeLine": { backgroundColor: "transparent" },
    "&.cm-focused": { outline: "none" },
  }), EditorView.contentAttributes.of({ spellcheck: "false" })],
  parent: window.document.body,
});
view.focus();
