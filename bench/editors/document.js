// A markdown document of a few hundred sections, the same for every editor.
export function document() {
  const sections = [];
  for (let i = 1; i <= 300; ++i) {
    sections.push(
      `# Section ${i}\n\nSome *emphasised* words, a [link](https://example.com/${i}) and ` +
        "`code`, then a list:\n\n- one\n- two\n- three\n");
  }
  return "\n" + sections.join("\n");
}
