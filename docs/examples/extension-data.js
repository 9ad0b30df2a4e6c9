// A to-do list that keeps its tasks with nimbrel.storage, sorts them as
// the "sort" preference says (declare it in package.json:
// {"name": "sort", "type": "dropdown", "title": "Sort", "default": "newest",
//  "options": [{"value": "newest", "title": "Newest first"}, {"value": "az", "title": "A to Z"}]})
// and tells the user when a task is done.
NimbrelExtension.main(async (nimbrel, environment) => {
  /** @type {{title: string, done: boolean, added: string}[]} */
  const todos = (await nimbrel.storage.get("todos")) ?? [];
  const sorted = () => {
    const order = nimbrel.preferences.sort === "az"
      ? (a, b) => a.title.localeCompare(b.title)
      : (a, b) => b.added.localeCompare(a.added);
    return todos.slice().sort(order);
  };
  const when = new Intl.DateTimeFormat(environment.locale, { dateStyle: "medium" });
  const items = () =>
    sorted().map((todo) => ({
      id: todo.added,
      title: todo.title,
      subtitle: (todo.done ? "done, " : "") + "added " + when.format(new Date(todo.added)),
    }));
  if (todos.length === 0) {
    todos.push({ title: "Try nimbrel.storage", done: false, added: new Date().toISOString() });
    await nimbrel.storage.set("todos", todos);
  }
  nimbrel.onPreferencesChanged(() => nimbrel.updateList(items()));
  await nimbrel.showList(items(), {
    onAction: async (item) => {
      const todo = todos.find((candidate) => candidate.added === item.id);
      if (!todo) return;
      todo.done = true;
      await nimbrel.storage.set("todos", todos);
      await nimbrel.notify({ title: "Done", message: todo.title, style: "success" });
    },
  });
});
