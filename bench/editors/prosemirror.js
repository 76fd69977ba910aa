// A ProseMirror editor (the schema of markdown documents, the example set-up's keys and menus off)
// on a long document, the cursor at its start and the focus in it. ProseMirror keeps the native
// caret.
import { EditorState, Selection } from "prosemirror-state";
import { EditorView } from "prosemirror-view";
import { defaultMarkdownParser } from "prosemirror-markdown";
import { exampleSetup } from "prosemirror-example-setup";
import { schema } from "prosemirror-markdown";
import { document } from "./document.js";

// An empty paragraph first, where the keys are typed.
const parsed = defaultMarkdownParser.parse(document());
const doc = schema.node("doc", null, [schema.node("paragraph"), ...parsed.content.content]);
const state = EditorState.create({
  doc,
  plugins: exampleSetup({ schema, menuBar: false }),
});
const view = new EditorView(window.document.body, {
  state: state.apply(state.tr.setSelection(Selection.atStart(doc))),
  attributes: { spellcheck: "false" },
});
view.focus();
