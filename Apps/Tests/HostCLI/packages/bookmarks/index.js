// Lists the bookmarks of a JSON file the manifest declares; the launcher
// filters them and opens the chosen one.
const FILE = "$XDG_CONFIG_HOME/bookmarks-launcher/bookmarks.json";

NimbrelExtension.main(async (nimbrel) => {
  const bookmarks = JSON.parse(await nimbrel.readFile(FILE));
  const items = bookmarks.map((bookmark) => ({
    id: bookmark.url,
    title: bookmark.title,
    subtitle: bookmark.url,
    keywords: bookmark.tags || [],
    actions: [{ id: "open", title: "Open", open: bookmark.url }],
  }));
  await nimbrel.showList(items, { filtering: "host", placeholder: "Search bookmarks" });
});
