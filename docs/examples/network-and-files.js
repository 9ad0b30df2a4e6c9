// The network and file calls of docs/extension-api.md, type-checked by
// scripts/check-typings. Its manifest would declare
//   "permissions": {"network": ["api.example.com"],
//                   "files": ["$XDG_CONFIG_HOME/app/bookmarks.json", "~/.local/share/app", "~/Notes"]}
NimbrelExtension.main(async (nimbrel) => {
  const token = "a token the user gave";
  const search = async (/** @type {string} */ text) => {
    const response = await nimbrel.fetch("https://api.example.com/search?q=" + encodeURIComponent(text), {
      headers: { Accept: "application/json", Authorization: "Bearer " + token },
      timeoutMs: 5000,
    });
    if (!response.ok) throw new Error(`search failed: ${response.status} ${response.statusText}`);
    const { results } = await response.json();
    return results.map((/** @type {{name: string, description: string}} */ found) => ({
      id: found.name,
      title: found.name,
      subtitle: found.description,
    }));
  };
  await nimbrel.showList([], { onFilter: search });

  const posted = await nimbrel.fetch("https://api.example.com/notes", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ text: "hello" }),
  });
  console.log(posted.status, posted.headers["content-type"], (await posted.bytes()).length);

  const bookmarks = JSON.parse(await nimbrel.readFile("$XDG_CONFIG_HOME/app/bookmarks.json"));
  const icon = await nimbrel.readFile("~/.local/share/app/icon.png", { encoding: "bytes" });
  console.log(bookmarks.length, icon.byteLength);
  for (const entry of await nimbrel.listDirectory("~/Notes")) {
    if (entry.type === "file") console.log(entry.name, entry.path);
  }
  await nimbrel.open("~/Notes/today.md");
});
