// Shows a list and narrows it to the items matching the filter text; Enter
// copies the chosen item's title to the clipboard.
//
// The launcher reports one filter text per shown list, so every filter text
// shows the filtered list again with a fresh filter handler, which is what
// keeps the next texts coming.
const fruits = [
  { id: "apple", title: "Apple", subtitle: "Crisp, red or green" },
  { id: "banana", title: "Banana", subtitle: "Yellow and soft" },
  { id: "cherry", title: "Cherry", subtitle: "Small, red, with a stone" },
  { id: "kiwi", title: "Kiwi", subtitle: "Green inside, brown outside" },
  { id: "lemon", title: "Lemon", subtitle: "Yellow and sour" },
  { id: "mango", title: "Mango", subtitle: "Sweet, with a large stone" },
  { id: "pear", title: "Pear", subtitle: "Green or yellow, juicy" },
];

// The items whose title or subtitle contains every word of the text,
// ignoring case; all items for a blank text.
function matching(items, text) {
  const words = text.toLowerCase().split(/\s+/).filter((word) => word.length > 0);
  return items.filter((item) => {
    const haystack = `${item.title} ${item.subtitle}`.toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
}

NimbrelExtension.main(async (nimbrel) => {
  const show = (items) =>
    nimbrel.showList(items, {
      onFilter: (text) => show(matching(fruits, text)),
      onAction: (item) => nimbrel.copyToClipboard(item.title),
    });
  await show(fruits);
});
