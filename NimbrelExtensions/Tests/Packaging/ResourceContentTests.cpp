/*
 * Runs the shipped JavaScript API file and the example packages in a JavaScript harness and checks
 * the calls they make, how their promises settle and which errors are reported. The API text and
 * an entry point are evaluated together and the extension is normally started at once; from then
 * on the test plays the other side, answering or failing recorded calls and raising events on
 * them. Calls are addressed by their position in the order made, so the size checks guard the
 * indexes that follow. Examples come through the package loader from the source tree, which
 * requires driving the main queue.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Extensions/Data+Additions.h"
#include "FileSystem/Files.h"
#include "NimbrelExtensions/Tests/Packaging/JavaScriptHarness.h"
#include "NimbrelExtensions/Tests/Packaging/PackagingTestSupport.h"
#include "Packaging/FileContents.h"
#include "Packaging/PackageFiles.h"
#include "Packaging/PackageLoader.h"

namespace nimbrel {
namespace {

using packaging_test::JavaScriptHarness;
using packaging_test::runMainUntil;
using packaging_test::sourceResourceBundle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Reads the file as raw bytes. A failed read is recorded as a test failure and gives an empty
// string, so the result is not dereferenced without a value.
std::string apiFileText() {
  auto bytes = readFileData(sourceResourceBundle() / "api" / "index.js");
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Makes the loader's asynchronous call look synchronous: it waits on the main queue until the
// completion has filled `loaded`, then returns the package, or an empty one after recording a
// failure.
ExtensionPackage loadExample(std::string_view name) {
  auto bundle = Bundle::atPath(sourceResourceBundle());
  EXPECT_TRUE(bundle.ok());
  std::optional<Result<ExtensionPackage>> loaded;
  // The loader is gone at the end of this statement. The completion refers to the local `loaded`,
  // which is why the function waits below before it returns.
  PackageLoader(std::move(bundle).value())
      .loadExamplePackage(
          name, [&](Result<ExtensionPackage> result) { loaded.emplace(std::move(result)); });
  runMainUntil([&] { return loaded.has_value(); });
  // The assertion inside runMainUntil leaves only that helper on a time-out, so execution reaches
  // this point with `loaded` possibly empty. Both the check and its message test for that first.
  EXPECT_TRUE(loaded && loaded->ok())
      << (loaded && !loaded->ok() ? loaded->error().description() : "");
  return loaded && loaded->ok() ? loaded->value() : ExtensionPackage{};
}

// A harness that has run `entryPoint` on the shipped API file and started it.
struct Started {
  JavaScriptHarness js;
  // Passing false for `init` leaves the main function unstarted, so that a test can set
  // preferences or look at calls made by top-level code first.
  explicit Started(std::string_view entryPoint, bool init = true) {
    // Evaluation must come before init, since the entry point registers the main function that
    // init then runs.
    js.evaluate(apiFileText(), entryPoint);
    if (init) js.init();
  }
};

TEST(ResourceContent, ExamplesLoadWithTheDigestOfTheirEntryPointAndParse) {
  struct Case {
    const char* name;
    bool hasUserInterface;
  };
  for (const Case& c : {Case{"hello", false}, Case{"list", true}}) {
    SCOPED_TRACE(c.name);
    const ExtensionPackage package = loadExample(c.name);
    EXPECT_EQ(package.manifest.name, c.name);
    EXPECT_EQ(package.manifest.hasUserInterface, c.hasUserInterface);
    // The digest covers the bytes of the script as loaded, so changing even a space in an
    // example's index.js requires a new value in its manifest.
    EXPECT_EQ(package.manifest.sha256,
              sha256(Data(package.entryPoint.begin(), package.entryPoint.end())))
        << "update the example's package.json: its sha256 is that of another index.js";
    // What the service evaluates: the API file, a line feed, the entry point.
    EXPECT_EQ(packaging_test::javaScriptSyntaxError(apiFileText() + "\n" + package.entryPoint,
                                                    "file:///api/index.js"),
              std::nullopt);
    // The command line's packager agrees with the shipped manifest.
    auto packaged = packageFromDirectory(sourceResourceBundle() / "examples" / c.name);
    ASSERT_TRUE(packaged.ok()) << packaged.error().debugDescription();
    // Equality covers the manifest and the script, so packaging the directory and loading it from
    // the bundle must give the same package.
    EXPECT_EQ(*packaged, package);
  }
}

TEST(ResourceContent, HelloPingsThenLogsThenReportsItsStart) {
  Started hello(loadExample("hello").entryPoint);
  auto& js = hello.js;
  // Only the ping is out, because the example waits for its answer before it logs. Each answer
  // below releases one further step.
  ASSERT_THAT(js.calls(), ::testing::SizeIs(1));
  EXPECT_EQ(js.calls()[0].nameSpace, "debug");
  EXPECT_EQ(js.calls()[0].method, "ping");
  EXPECT_EQ(js.calls()[0].arguments, R"({"from":"hello"})");
  EXPECT_EQ(js.calls()[0].callbackInfo, "{}");
  EXPECT_FALSE(js.calls()[0].hasCallback);
  EXPECT_THAT(js.outcomes(), IsEmpty());

  // The answer's value travels through the promise into the next message, which ends in "ping
  // answered true".
  js.answer(0, "true");
  ASSERT_THAT(js.calls(), ::testing::SizeIs(2));
  EXPECT_EQ(js.calls()[1].method, "log");
  EXPECT_EQ(js.calls()[1].arguments,
            R"~({"message":"Hello from an extension on API 2.0.0 (ping answered true)"})~");
  EXPECT_THAT(js.outcomes(), IsEmpty());

  // The main function ends only when the log call is answered too, and that is when its single
  // outcome appears.
  js.answer(1, "true");
  ASSERT_THAT(js.outcomes(), ::testing::SizeIs(1));
  EXPECT_EQ(js.outcomes()[0].error, std::nullopt);
  EXPECT_THAT(js.exceptions(), IsEmpty());
}

TEST(ResourceContent, ListShowsTheFilteredListAgainOnEveryFilterText) {
  Started list(loadExample("list").entryPoint);
  auto& js = list.js;
  ASSERT_THAT(js.calls(), ::testing::SizeIs(1));
  EXPECT_EQ(js.calls()[0].nameSpace, "ui");
  EXPECT_EQ(js.calls()[0].method, "showList");
  EXPECT_EQ(js.calls()[0].callbackInfo, R"({"filter":true,"action":true})");
  EXPECT_TRUE(js.calls()[0].hasCallback);
  // Looks for just one item, so other items can be edited without touching this check.
  EXPECT_THAT(js.calls()[0].arguments,
              HasSubstr(R"({"id":"apple","title":"Apple","subtitle":"Crisp, red or green"})"));
  // The outcome arrives once the first list is answered. The list's callback stays usable after
  // that, as the events below show.
  js.answer(0, "true");
  ASSERT_THAT(js.outcomes(), ::testing::SizeIs(1));
  EXPECT_EQ(js.outcomes()[0].error, std::nullopt);

  // Each filter text arrives on the callback of the latest list and shows the
  // list again, filtered, with a fresh callback for the next text.
  struct Step {
    const char* text;
    // Held as JSON text with its own quotes, since that is the form in which evaluateJSON returns
    // a string.
    const char* titles;
  };
  // The steps show how the filter matches. "YELLOW" ignores case, and "green juicy" finds Pear,
  // whose subtitle "Green or yellow, juicy" has both words but not side by side. Blanks alone give
  // the full list, and a text without a match gives an empty one.
  const Step steps[] = {{"an", "\"Banana,Lemon,Mango\""},
                        {"YELLOW", "\"Banana,Lemon,Pear\""},
                        {"green juicy", "\"Pear\""},
                        {"  ", "\"Apple,Banana,Cherry,Kiwi,Lemon,Mango,Pear\""},
                        {"durian", "\"\""}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    // The newest call is the list now on show, and its callback gets the event. In the first step
    // this is index 0 of one call; the event adds one showList, so the count becomes 0 + 2.
    const std::size_t latest = js.calls().size() - 1;
    js.event(latest, "filter", "\"" + std::string(step.text) + "\"");
    ASSERT_EQ(js.calls().size(), latest + 2);
    const auto& shown = js.calls().back();
    EXPECT_EQ(shown.method, "showList");
    EXPECT_EQ(shown.callbackInfo, R"({"filter":true,"action":true})");
    EXPECT_TRUE(shown.hasCallback);
    // The parentheses make JavaScript read the arguments as an object expression; at the start of
    // a statement a brace would open a block.
    EXPECT_EQ(js.evaluateJSON("(" + shown.arguments + ").items.map(i => i.title).join(',')"),
              step.titles);
    // Settles the new list's promise before the next text is sent, so no handler is still waiting
    // on it in the next step.
    js.answer(js.calls().size() - 1, "true");
  }

  // Choosing an item copies its title.
  const std::size_t latest = js.calls().size() - 1;
  // The event goes to the list shown by the last filter step, which proves that the refreshed list
  // kept its action handler as well.
  js.event(latest, "action", R"({"id":"pear","title":"Pear","subtitle":"Green or yellow, juicy"})");
  ASSERT_EQ(js.calls().size(), latest + 2);
  EXPECT_EQ(js.calls().back().nameSpace, "clipboard");
  EXPECT_EQ(js.calls().back().method, "copy");
  EXPECT_EQ(js.calls().back().arguments, R"({"text":"Pear"})");
  EXPECT_THAT(js.exceptions(), IsEmpty());
}

TEST(JavaScriptAPI, InitReportsHowTheMainFunctionEnded) {
  struct Case {
    const char* name;
    std::string entryPoint;
    std::optional<std::string> error;
  };
  // Each entry point runs in its own harness and must yield exactly one outcome. Plain returns,
  // throws, rejections and a missing main function are all reported this way, and none of them may
  // surface as an uncaught exception.
  const Case cases[] = {
      {"synchronous main", "NimbrelExtension.main(() => {});", std::nullopt},
      {"no main", "",
       "The extension registered no main function: call NimbrelExtension.main(async (nimbrel) => { "
       "... })"},
      {"main throws", "NimbrelExtension.main(() => { throw new Error('boom'); });", "Error: boom"},
      {"main rejects", "NimbrelExtension.main(async () => { throw new TypeError('bad'); });",
       "TypeError: bad"},
      {"main rejects without a value", "NimbrelExtension.main(() => Promise.reject());",
       "Unknown error (undefined)"},
      {"environment reaches main",
       "NimbrelExtension.main((api, env) => { if (api.environment !== env || env.nimbrelVersion "
       "!== '2.0.0' || Object.keys(env).join() !== "
       "'nimbrelVersion,extensionName,locale,timeZone,launcherVersion') throw new "
       "Error('environment'); });",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started started(c.entryPoint);
    ASSERT_THAT(started.js.outcomes(), ::testing::SizeIs(1));
    std::optional<std::string> error = started.js.outcomes()[0].error;
    // A thrown error comes with where the author raised it: "url:line:column: "
    // of the extension's file in front and its stack after a line feed.
    if (error && error->starts_with("extension/index.js:")) {
      // Cuts off the stack first, so that the search on the next line works on the first line of
      // the text alone.
      error = error->substr(0, error->find('\n'));
      // Finds the first colon followed by a space. In "extension/index.js:1:38: Error: boom" the
      // earlier colons are followed by digits, so the location is dropped and "Error: boom"
      // remains.
      error = error->substr(error->find(": ") + 2);
    }
    EXPECT_EQ(error, c.error);
    EXPECT_THAT(started.js.exceptions(), IsEmpty());
  }

  Started twice("NimbrelExtension.main(() => {});");
  // The second start is refused with an outcome of its own, and the first outcome stays in place
  // at index 0.
  twice.js.init();
  ASSERT_THAT(twice.js.outcomes(), ::testing::SizeIs(2));
  EXPECT_EQ(twice.js.outcomes()[1].error, "NimbrelExtension.init was already called");
}

TEST(JavaScriptAPI, CallsSettleTheirPromisesFromTheCompletion) {
  // The entry point writes what its calls settled with into a global.
  Started started(R"(
    globalThis.settled = [];
    const note = (p) => p.then((v) => settled.push(['ok', v]),
                               (e) => settled.push([e.name, e.message, e.namespace, e.method]));
    NimbrelExtension.main(async (nimbrel) => {
      note(nimbrel.ping());
      note(nimbrel.log({ not: 'a string' }));
      note(nimbrel.call('ui', 'custom', { nested: [1, 'two', null, { ok: true }], skipped: undefined }));
    });
  )");
  auto& js = started.js;
  ASSERT_THAT(js.calls(), ::testing::SizeIs(3));
  EXPECT_EQ(js.calls()[0].arguments, "{}");
  // The log message is turned into a string and not refused, so a plain object arrives as its
  // default text.
  EXPECT_EQ(js.calls()[1].arguments, R"({"message":"[object Object]"})");
  // The key whose value is undefined is left out, as JSON does, while null inside the array is
  // kept.
  EXPECT_EQ(js.calls()[2].arguments, R"({"nested":[1,"two",null,{"ok":true}]})");
  js.answer(0, "true");
  js.fail(1, "Unknown methodName: log");
  js.answer(2, R"({"n":1})");
  js.answer(2, "false");  // a second answer is ignored
  // The later answer of false to the last call leaves its first value {"n":1} in place and adds no
  // entry. The failure carries "debug" and "log", so an extension can see which call went wrong.
  EXPECT_EQ(
      js.evaluateJSON("settled"),
      R"([["ok",true],["NimbrelAPIError","Unknown methodName: log","debug","log"],["ok",{"n":1}]])");
  EXPECT_THAT(js.exceptions(), IsEmpty());
}

TEST(JavaScriptAPI, ValuesThatCannotCrossTheLinkAreRefusedBeforeSending) {
  // Plain JSON conversion would drop the function, turn the date into a string and NaN into null
  // without a word. Here such values reject the promise instead, and 'sent' would appear in the
  // list if one got through.
  Started started(R"(
    globalThis.refused = [];
    const note = (p) => p.then(() => refused.push('sent'), (e) => refused.push(e.name + ': ' + e.message));
    NimbrelExtension.main(async (nimbrel) => {
      const cyclic = {}; cyclic.self = cyclic;
      note(nimbrel.call('debug', 'ping', { f: () => 1 }));
      note(nimbrel.call('debug', 'ping', { when: new Date(0) }));
      note(nimbrel.call('debug', 'ping', { n: NaN }));
      note(nimbrel.call('debug', 'ping', cyclic));
      note(nimbrel.showList('not a list'));
      note(nimbrel.showList([{ id: 'a', title: 'A' }]));
      note(nimbrel.showList([], { onFilter: 'no' }));
    });
  )");
  // The checks run before anything is handed over, so refused values leave no trace among the
  // calls.
  EXPECT_THAT(started.js.calls(), IsEmpty());
  // Messages give the path to the bad value, such as items[0].subtitle for the item that lacks
  // one, in the order of the attempts.
  EXPECT_EQ(started.js.evaluateJSON("refused"),
            R"~(["TypeError: arguments.f cannot be sent to the launcher (a function)",)~"
            R"("TypeError: arguments.when must be a plain object",)"
            R"("TypeError: arguments.n must be a finite number",)"
            R"("TypeError: arguments.self refers to itself",)"
            R"("TypeError: items must be an array",)"
            R"("TypeError: items[0].subtitle must be a string",)"
            R"("TypeError: onFilter must be a function"])");
}

TEST(JavaScriptAPI, OwnProtoKeysAreSentAsDataAndHugeArraysAreRefusedBeforeCopying) {
  // JSON.parse makes "__proto__" an ordinary own key, whereas an object literal or an assignment
  // would set the prototype. A copy made by simple assignment would therefore lose it. The second
  // call uses the longest array JavaScript allows, 2 ** 32 - 1 = 4294967295 empty slots.
  Started started(R"(
    globalThis.refused = [];
    const note = (p) => p.then(() => {}, (e) => refused.push(e.name + ': ' + e.message));
    NimbrelExtension.main(async (nimbrel) => {
      note(nimbrel.call('ui', 'custom', JSON.parse('{"__proto__": 1, "a": {"__proto__": [2]}}')));
      note(nimbrel.call('ui', 'custom', { sparse: new Array(2 ** 32 - 1) }));
    });
  )");
  auto& js = started.js;
  ASSERT_THAT(js.calls(), ::testing::SizeIs(1));
  EXPECT_EQ(js.calls()[0].arguments, R"({"__proto__":1,"a":{"__proto__":[2]}})");
  // The length is compared with the limit before elements are visited; walking over four thousand
  // million slots would stall the test.
  EXPECT_EQ(js.evaluateJSON("refused"),
            R"(["RangeError: arguments.sparse has 4294967295 elements, more than the limit of )"
            R"(1048576"])");
}

TEST(JavaScriptAPI, EventHandlerErrorsAndCallsBeforeInitReachTheLauncherLog) {
  // The first log call runs at the top level, outside the main function, through the API object
  // that exists before init.
  Started started(R"(
    NimbrelExtension.api.log('top level');
    NimbrelExtension.main(async (nimbrel) => {
      await nimbrel.showList([{ id: 'a', title: 'A', subtitle: 'a', extra: 1 }], {
        onFilter: async (text) => { throw new Error('filter ' + text); },
        onAction: (item) => { throw new Error('action ' + item.id); },
      });
    });
  )",
                  /*init=*/false);
  auto& js = started.js;
  ASSERT_THAT(js.calls(), ::testing::SizeIs(1));  // before init
  EXPECT_EQ(js.calls()[0].arguments, R"({"message":"top level"})");
  js.init();
  ASSERT_THAT(js.calls(), ::testing::SizeIs(2));
  // The unknown key `extra` is dropped from the item: only keys the API file knows are sent.
  EXPECT_EQ(js.calls()[1].arguments, R"({"items":[{"id":"a","title":"A","subtitle":"a"}]})");
  // The list is call 1, after the top-level log. It has not been answered, yet its handlers
  // already receive events.
  js.event(1, "filter", R"("x")");
  // A throwing filter handler is logged and the last items show again with
  // the error, under a fresh handler: the extension goes on.
  ASSERT_THAT(js.calls(), ::testing::SizeIs(4));
  EXPECT_EQ(js.calls()[2].nameSpace, "service");
  EXPECT_EQ(js.calls()[2].method, "console");
  // The arguments are JSON text, so the line feed before the stack appears as a backslash and an
  // n; the doubled backslash in the raw string matches just that. MatchesRegex must match the
  // whole text, hence the closing wildcard for the stack.
  EXPECT_THAT(
      js.calls()[2].arguments,
      ::testing::MatchesRegex(R"(\["error","Error in onFilter: )"
                              R"(extension/index\.js:[0-9]+:[0-9]+: Error: filter x\\n.*)"));
  // The list carries the short error without its location, while the full text with the stack goes
  // only to the console call before it.
  EXPECT_EQ(js.calls()[3].method, "showList");
  EXPECT_EQ(js.calls()[3].arguments,
            R"({"items":[{"id":"a","title":"A","subtitle":"a"}],"error":"Error: filter x"})");
  // Other event handlers' errors still reach the extension host, which logs
  // it once and tells the launcher.
  js.event(3, "action", R"({"id":"a","title":"A","subtitle":"a"})");
  // The action error adds one call and no new list, in contrast to the filter error, which added
  // two.
  ASSERT_THAT(js.calls(), ::testing::SizeIs(5));
  EXPECT_EQ(js.calls()[4].nameSpace, "service");
  EXPECT_EQ(js.calls()[4].method, "error");
  EXPECT_THAT(
      js.calls()[4].arguments,
      ::testing::MatchesRegex(R"(\["Uncaught error in onAction: )"
                              R"(extension/index\.js:[0-9]+:[0-9]+: Error: action a\\n.*)"));
  EXPECT_THAT(js.exceptions(), IsEmpty());
}

// The optional item keys and list state travel checked; a filter handler
// that returns items shows them under a fresh handler; updateList keeps the
// list's handlers; a chosen action comes with the item as sent.
TEST(JavaScriptAPI, ListsCarryTheirOptionalKeysAndFilterHandlersMayReturnItems) {
  // The first item uses a wide range of optional keys and the second only the required ones, so
  // both forms are seen in one list. Neither list call is awaited, so both are sent without an
  // answer from the test.
  Started started(R"(
    globalThis.chosen = [];
    const items = [
      { id: 'a', title: 'A', subtitle: '', icon: '🍎', section: 'S', keywords: ['k'], detail: '# A',
        accessories: ['1 kB', { tag: 't' }], data: { n: [1] },
        actions: [{ id: 'open', title: 'Open' }, { id: 'copy', title: 'Copy', shortcut: 'ctrl+c', copy: 'A' }] },
      { id: 'b', title: 'B', subtitle: '' },
    ];
    NimbrelExtension.main(async (nimbrel) => {
      nimbrel.showList(items, {
        placeholder: 'Find', isLoading: false, selectedId: 'b',
        onFilter: (text) => items.filter((item) => item.id === text),
        onAction: (item, actionId) => { chosen.push([item.data, actionId]); },
      });
      nimbrel.updateList([items[1]], { emptyText: 'None', filtering: 'host' });
    });
  )");
  auto& js = started.js;
  ASSERT_THAT(js.calls(), ::testing::SizeIs(2));
  // The keys come out in an order fixed by the API file, not by the extension: `keywords` was
  // written before `detail` but follows `accessories`, and `isLoading` moves behind `selectedId`.
  // The false value is still sent.
  EXPECT_EQ(
      js.calls()[0].arguments,
      R"({"items":[{"id":"a","title":"A","subtitle":"","icon":"🍎","section":"S","detail":"# A",)"
      R"("accessories":["1 kB",{"tag":"t"}],"keywords":["k"],"data":{"n":[1]},)"
      R"("actions":[{"id":"open","title":"Open"},{"id":"copy","title":"Copy","shortcut":"ctrl+c",)"
      R"("copy":"A"}]},{"id":"b","title":"B","subtitle":""}],"placeholder":"Find",)"
      R"("selectedId":"b","isLoading":false})");
  EXPECT_EQ(js.calls()[0].callbackInfo, R"({"filter":true,"action":true})");
  EXPECT_EQ(js.calls()[1].method, "updateList");
  EXPECT_EQ(
      js.calls()[1].arguments,
      R"({"items":[{"id":"b","title":"B","subtitle":""}],"emptyText":"None","filtering":"host"})");
  // The event is raised on call 0 although updateList came later, because the update replaces what
  // is shown but leaves the handlers with the original list.
  js.event(0, "filter", R"("a")");
  ASSERT_THAT(js.calls(), ::testing::SizeIs(3));
  EXPECT_EQ(js.calls()[2].method, "showList");
  EXPECT_THAT(js.calls()[2].arguments, ::testing::StartsWith(R"({"items":[{"id":"a",)"));
  EXPECT_EQ(js.calls()[2].callbackInfo, R"({"filter":true,"action":true})");
  // The event brings no `data`, yet the handler sees {"n":[1]}. The API file must find the item it
  // sent by its id, and passes the event's "action" on as the separate second argument.
  js.event(2, "action", R"({"id":"a","title":"A","subtitle":"","action":"copy"})");
  EXPECT_EQ(js.evaluateJSON("chosen"), R"([[{"n":[1]},"copy"]])");
  EXPECT_THAT(js.exceptions(), IsEmpty());
}

TEST(JavaScriptAPI, MalformedOptionalListKeysAreRefusedBeforeSending) {
  // The helper starts from a valid item and merges one change into it, so each attempt fails for
  // the key it tests and not for a missing required one.
  Started started(R"(
    globalThis.refused = [];
    const note = (p) => p.then(() => refused.push('sent'), (e) => refused.push(e.message));
    const item = (extra) => [Object.assign({ id: 'a', title: 'A', subtitle: '' }, extra)];
    NimbrelExtension.main(async (nimbrel) => {
      note(nimbrel.showList(item({ icon: 3 })));
      note(nimbrel.showList(item({ accessories: [{ text: 'x', tag: 'y' }] })));
      note(nimbrel.showList(item({ actions: [{ id: 'x', title: 'X', shortcut: 'o' }] })));
      note(nimbrel.showList(item({ actions: [{ id: 'x', title: 'X', copy: 'a', open: 'b' }] })));
      note(nimbrel.showList(item({ keywords: 'k' })));
      note(nimbrel.showList(item({}), { filtering: 'mine' }));
      note(nimbrel.showList(item({}), { filtering: 'host', onFilter: () => [] }));
    });
  )");
  // As with malformed required keys, a refused list leaves no call behind.
  EXPECT_THAT(started.js.calls(), IsEmpty());
  // The shortcut 'o' lacks a modifier, and an accessory or action that names two alternatives is
  // refused even if each would do alone. The last case has valid parts that contradict each other:
  // a host-side filter would leave onFilter without any text.
  EXPECT_EQ(started.js.evaluateJSON("refused"),
            R"~(["items[0].icon must be a string",)~"
            R"("items[0].accessories[0] must have exactly one string text, date or tag",)"
            R"~("items[0].actions[0].shortcut must be like \"ctrl+o\" or \"alt+shift+2\"",)~"
            R"("items[0].actions[0] may have only one of copy, paste and open",)"
            R"("items[0].keywords must be an array",)"
            R"~("options.filtering must be \"host\" or \"extension\"",)~"
            R"~("onFilter gets no text when the launcher filters (filtering: \"host\")"])~");
}

// The API file keeps the service's control entry to itself: the
// extension's code finds no global of it, yet its console and timers reach
// the service through the file.
TEST(JavaScriptAPI, TheControlEntryStaysWithTheAPIFile) {
  // typeof gives "undefined" for a name that does not exist, where reading it directly would throw
  // and end the script.
  Started started(R"(
    globalThis.seen = typeof __NimbrelService__;
    NimbrelExtension.main(async () => {
      const id = setTimeout(() => {}, 5);
      console.log("hi", { n: 1 });
      clearTimeout(id);
    });
  )");
  auto& js = started.js;
  EXPECT_EQ(js.evaluateJSON("seen"), "\"undefined\"");
  ASSERT_THAT(js.calls(), ::testing::SizeIs(3));
  EXPECT_EQ(js.calls()[0].nameSpace, "service");
  EXPECT_EQ(js.calls()[0].method, "setTimer");
  // The first two values are the timer's id and the delay of 5 passed to setTimeout. The id
  // returned to the extension is the same 1 that clearTimer sends below.
  EXPECT_EQ(js.calls()[0].arguments, "[1,5,false,null]");
  EXPECT_TRUE(js.calls()[0].hasCallback);
  EXPECT_EQ(js.calls()[1].method, "console");
  // The console values are joined into one string before sending. The object is written as JSON
  // inside that string, so its quotes arrive escaped.
  EXPECT_EQ(js.calls()[1].arguments, R"(["log","hi {\"n\":1}"])");
  EXPECT_EQ(js.calls()[2].method, "clearTimer");
  EXPECT_EQ(js.calls()[2].arguments, "[1]");
  EXPECT_THAT(js.exceptions(), IsEmpty());
}

TEST(JavaScriptAPI, TheExtensionObjectCannotBeReplaced) {
  // The assignment to init neither takes effect nor stops the script: the main function after it
  // is still registered, and the start gives one outcome without an error.
  Started started("NimbrelExtension.init = () => {}; NimbrelExtension.main(() => {});");
  ASSERT_THAT(started.js.outcomes(), ::testing::SizeIs(1));
  EXPECT_EQ(started.js.outcomes()[0].error, std::nullopt);
  EXPECT_EQ(started.js.evaluateJSON("NimbrelExtension.apiVersion"), "\"1.0.0\"");
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// Writes what it observes into globals that the test reads between answers. The storage and
// notification calls are awaited one after another, so the script stands still at each until the
// test answers. The number format with an explicit "en-US" is there for comparison with the one
// that takes the environment's locale.
constexpr const char* kExtensionDataEntryPoint = R"(
NimbrelExtension.main(async (nimbrel) => {
  globalThis.seen = {
    preferences: nimbrel.preferences,
    name: nimbrel.environment.extensionName,
    number: new Intl.NumberFormat().format(1234.5),
    zone: new Intl.DateTimeFormat().resolvedOptions().timeZone,
    date: new Date(0).toLocaleDateString(),
    explicit: new Intl.NumberFormat("en-US").format(1234.5),
  };
  nimbrel.onPreferencesChanged((preferences, changed) => {
    globalThis.changed = { preferences, changed };
  });
  globalThis.got = await nimbrel.storage.get("todos");
  await nimbrel.storage.set("todos", [{ title: "milk", done: false }]);
  globalThis.missing = await nimbrel.storage.get("other");
  await nimbrel.notify({ title: "Saved", style: "success" });
  const refused = [];
  for (const attempt of [() => nimbrel.storage.set("k", undefined), () => nimbrel.storage.get(""),
                         () => nimbrel.notify({ message: "no title" }),
                         () => nimbrel.notify({ title: "t", style: "loud" })]) {
    await attempt().then(() => refused.push("sent"), (error) => refused.push(error.name));
  }
  globalThis.refused = refused;
});
)";

TEST(JavaScriptAPI, StoragePreferencesNotificationsAndTheUsersLocale) {
  Started started(kExtensionDataEntryPoint, /*init=*/false);
  auto& js = started.js;
  // Has to be set before init, because the main function reads its preferences in its first
  // statement. Fetching them adds nothing to the recorded calls.
  js.setPreferencesAnswer(R"({"values":{"unit":"km"}})");
  js.init(R"({"nimbrelVersion":"2.0.0","extensionName":"todo","locale":"de-DE",)"
          R"("timeZone":"Asia/Tokyo","launcherVersion":"0.1.0"})");
  // Without an explicit locale, 1234.5 is written the German way as "1.234,5", while the explicit
  // "en-US" still gives "1,234.5". Time zero is nine in the morning in Tokyo, so the date remains
  // 1 January 1970.
  EXPECT_EQ(js.evaluateJSON("seen"),
            R"({"preferences":{"unit":"km"},"name":"todo","number":"1.234,5",)"
            R"("zone":"Asia/Tokyo","date":"1.1.1970","explicit":"1,234.5"})");
  ASSERT_THAT(js.calls(), ::testing::SizeIs(1));
  EXPECT_EQ(js.calls()[0].nameSpace + "." + js.calls()[0].method, "storage.get");
  EXPECT_EQ(js.calls()[0].arguments, R"({"key":"todos"})");
  // Storage answers wrap the stored value as JSON text in a `json` key, which the API file parses:
  // the string "[1,2]" becomes an array for the extension.
  js.answer(0, R"({"json":"[1,2]"})");
  ASSERT_THAT(js.calls(), ::testing::SizeIs(2));
  EXPECT_EQ(js.evaluateJSON("got"), "[1,2]");
  EXPECT_EQ(js.calls()[1].method, "set");
  // The value is turned into JSON text before it is put into the arguments, so it is encoded twice
  // and its quotes are escaped.
  EXPECT_EQ(js.calls()[1].arguments,
            R"({"key":"todos","json":"[{\"title\":\"milk\",\"done\":false}]"})");
  // This answer releases the second get, which becomes call 2 and can be answered on the next
  // line. An answer without a `json` key means that nothing is stored, and the extension gets
  // undefined.
  js.answer(1, "true");
  js.answer(2, "{}");
  EXPECT_EQ(js.evaluateJSON("missing"), "undefined");
  ASSERT_THAT(js.calls(), ::testing::SizeIs(4));
  EXPECT_EQ(js.calls()[3].nameSpace, "notifications");
  EXPECT_EQ(js.calls()[3].arguments, R"({"title":"Saved","style":"success"})");
  js.answer(3, "true");
  // The undefined value, the empty key, the missing title and the unknown style are each refused
  // with a TypeError. The call count stays at four, so none of them was sent.
  EXPECT_EQ(js.evaluateJSON("refused"), R"(["TypeError","TypeError","TypeError","TypeError"])");
  EXPECT_THAT(js.calls(), ::testing::SizeIs(4));

  // The handler gets the complete new values together with the names of the changed keys, and the
  // API object's own preferences are updated too, so later reads agree with what the handler saw.
  js.changePreferences(R"({"values":{"unit":"mi"},"changed":["unit"]})");
  EXPECT_EQ(js.evaluateJSON("changed"), R"({"preferences":{"unit":"mi"},"changed":["unit"]})");
  EXPECT_EQ(js.evaluateJSON("NimbrelExtension.api.preferences"), R"({"unit":"mi"})");
  EXPECT_THAT(js.exceptions(), IsEmpty());
  // The preference change runs after the main function has ended and must not add a second
  // outcome.
  ASSERT_THAT(js.outcomes(), ::testing::SizeIs(1));
  EXPECT_EQ(js.outcomes()[0].error, std::nullopt);
}

}  // namespace
}  // namespace nimbrel
