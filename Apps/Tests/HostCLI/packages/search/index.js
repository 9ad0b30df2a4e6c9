// Searches a package index as the user types. The test copies this package
// and writes its loopback server's port in place of @PORT@.
const INDEX = "http://127.0.0.1:@PORT@";

NimbrelExtension.main(async (nimbrel) => {
  const search = async (text) => {
    const response = await nimbrel.fetch(`${INDEX}/search?q=${encodeURIComponent(text)}`, {
      headers: { Accept: "application/json" },
    });
    if (!response.ok) throw new Error(`the search answered ${response.status} ${response.statusText}`);
    const { results } = await response.json();
    return results.map((found) => ({
      id: found.name,
      title: found.name,
      subtitle: found.description,
      accessories: [found.version],
      actions: [{ id: "home", title: "Open the home page", open: found.homepage }],
    }));
  };
  await nimbrel.showList([], { placeholder: "Search packages", onFilter: search });
});
