// Every feature of a list, one example each (docs/extension-api.md quotes
// them). Run it with `nimbrel run docs/examples` after copying this file to
// index.js beside a package.json, or read it as a reference.

/** @type {Nimbrel.ListItem[]} */
const notes = [
  {
    id: "groceries",
    title: "Groceries",
    subtitle: "Milk, bread, apples",
    // icon: an emoji, a freedesktop icon name, or a file of the package
    icon: "🛒",
    // accessories: short texts, dates and tags at the right
    accessories: ["3 items", { date: "2024-05-01T09:30:00Z" }, { tag: "home" }],
    // keywords: searched by the launcher's filter, never shown
    keywords: ["shopping", "food"],
    // section: items are grouped under their section titles
    section: "Personal",
    // data: any JSON value, handed back with the item's actions
    data: { path: "notes/groceries.md", words: 3 },
    // detail: Markdown in the detail pane while the item is selected
    detail: "# Groceries\n\n- milk\n- bread\n- **apples**",
    // actions: the first is the default (Enter); the rest are in the
    // action menu (Tab or Ctrl+K) and behind their shortcuts
    actions: [
      { id: "edit", title: "Edit" },
      { id: "archive", title: "Archive", shortcut: "ctrl+e" },
      // built-in actions: the launcher does them without asking the extension
      { id: "copy", title: "Copy text", shortcut: "ctrl+y", copy: "Milk, bread, apples" },
      { id: "paste", title: "Paste text", shortcut: "alt+p", paste: "Milk, bread, apples" },
    ],
  },
  {
    id: "standup",
    title: "Stand-up notes",
    subtitle: "Monday",
    icon: "text-x-generic",
    section: "Work",
    detail: "Talk about the *release*.",
    actions: [
      { id: "edit", title: "Edit" },
      { id: "docs", title: "Open the docs", open: "https://example.com/docs" },
    ],
  },
];

NimbrelExtension.main(async (nimbrel) => {
  // isLoading shows a spinner while the real items are on their way.
  await nimbrel.showList([], { isLoading: true, placeholder: "Search notes" });

  // filtering: "host" lets the launcher filter (fuzzy, highlighted) with no
  // round trip; onAction hears the item (with its data) and the action.
  await nimbrel.showList(notes, {
    filtering: "host",
    placeholder: "Search notes",
    emptyText: "No note matches",
    selectedId: "standup",
    onAction: async (item, actionId) => {
      const data = /** @type {{path: string}} */ (item.data);
      if (actionId === "archive") {
        // updateList replaces the items and keeps the handlers.
        await nimbrel.updateList(notes.filter((note) => note.id !== item.id));
      } else {
        console.log(`edit ${data.path}`);
      }
    },
  });
});

// An extension that filters itself: onFilter returns the items to show (or a
// promise of them). A throw keeps the shown items and shows the error.
/** @param {Nimbrel.API} nimbrel */
async function showSearch(nimbrel) {
  await nimbrel.showList(notes, {
    onFilter: (text) => {
      if (text.length > 40) throw new Error("Too long a search");
      return notes.filter((note) => note.title.toLowerCase().includes(text.toLowerCase()));
    },
  });
}
void showSearch;
