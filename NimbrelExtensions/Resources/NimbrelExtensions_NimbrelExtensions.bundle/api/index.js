// The JavaScript API of Nimbrel extensions.
//
// The extension host evaluates this file, then an extension's index.js, as
// two scripts of one context (each under its own source URL, so errors point
// into the file that raised them), with the native function __NimbrelAPI__
// already installed. While this file runs, and only then, the global
// __NimbrelService__ is the extension host's own entry (console output,
// errors, timers): this file keeps it in its closure, and the host deletes
// the global before the extension's code runs. Then it calls NimbrelExtension.init(environment, done) as a plain
// function. An extension registers its main function with
// NimbrelExtension.main(...) and reaches the launcher through the `nimbrel`
// object handed to it; every call returns a promise. Reference for extension
// authors: docs/extension-api.md; types: index.d.ts beside this file.
(function (global) {
  "use strict";

  const API_VERSION = "1.0.0";
  // The most elements one value sent to the launcher may hold; the extension
  // host refuses larger values too.
  const MAXIMUM_ELEMENTS = 1048576;

  // A failure answered by the launcher (or a call it refused to send).
  class NimbrelAPIError extends Error {
    constructor(message, namespace, method) {
      super(message);
      this.name = "NimbrelAPIError";
      this.namespace = namespace;
      this.method = method;
    }
  }

  // The text of any thrown value; never throws itself.
  function describe(error) {
    if (error === undefined || error === null) return "Unknown error (" + error + ")";
    try {
      return String(error);
    } catch {
      return "Unknown error (a value without text)";
    }
  }

  // Arrays this file built itself from checked parts (the items of a list),
  // handed straight to the launcher: linkValue passes them on as they are
  // rather than copying them again. Nothing of the extension's code runs
  // between building one and sending it.
  const linkReady = new WeakSet();

  // A copy of `value` made only of what can cross the link to the launcher:
  // strings, finite numbers, booleans, null, arrays and plain objects.
  // Properties holding undefined are left out, like JSON does. Anything else
  // (functions, symbols, class instances, cycles) is a TypeError naming where
  // it was found.
  function linkValue(value, path, ancestors) {
    if (value === null) return null;
    switch (typeof value) {
      case "string":
      case "boolean":
        return value;
      case "number":
        if (!Number.isFinite(value)) throw new TypeError(path + " must be a finite number");
        return value;
      case "object":
        break;
      default:
        throw new TypeError(path + " cannot be sent to the launcher (a " + typeof value + ")");
    }
    // Bytes cross as they are.
    if (value instanceof Uint8Array) return value;
    if (ancestors.includes(value)) throw new TypeError(path + " refers to itself");
    ancestors.push(value);
    try {
      if (Array.isArray(value)) {
        // Checked before the copy walks every index of a sparse array.
        if (value.length > MAXIMUM_ELEMENTS) {
          throw new RangeError(
            path + " has " + value.length + " elements, more than the limit of " + MAXIMUM_ELEMENTS
          );
        }
        if (linkReady.has(value)) return value;
        return value.map((element, index) => linkValue(element, path + "[" + index + "]", ancestors));
      }
      const prototype = Object.getPrototypeOf(value);
      if (prototype !== Object.prototype && prototype !== null) {
        throw new TypeError(path + " must be a plain object");
      }
      const copy = {};
      for (const [key, element] of Object.entries(value)) {
        if (element === undefined) continue;
        // Defined, not assigned: an own "__proto__" key stays data instead
        // of replacing the copy's prototype.
        Object.defineProperty(copy, key, {
          value: linkValue(element, path + "." + key, ancestors),
          writable: true,
          enumerable: true,
          configurable: true,
        });
      }
      return copy;
    } finally {
      ancestors.pop();
    }
  }

  function linkObject(value, name) {
    if (value === undefined || value === null) return {};
    if (typeof value !== "object" || Array.isArray(value)) {
      throw new TypeError(name + " must be a plain object");
    }
    return linkValue(value, name, []);
  }

  // The text of an error with where it was raised: "file:line:column: " in
  // front when the engine recorded it, and the stack after a line feed; both
  // from the author's frames when the stack has any (raised inside this file
  // on the author's behalf, it names the author's call).
  function located(error) {
    const text = describe(error);
    if (error === null || (typeof error !== "object" && typeof error !== "function")) return text;
    let where = "";
    try {
      const frames = authorFrames(error.stack);
      let [url, line, column] = [error.sourceURL, error.line, error.column];
      const place = frames.length > 0 && API_URL && url === API_URL ? framePlace(frames[0]) : null;
      if (place) [url, line, column] = place;
      if (typeof url === "string" && url) {
        where = url;
        if (typeof line === "number") where += ":" + line;
        if (typeof line === "number" && typeof column === "number") where += ":" + column;
        where += ": ";
      }
      let stack = typeof error.stack === "string" && error.stack ? "\n" + error.stack : "";
      if (frames.length > 0) stack = "\n" + frames.join("\n");
      return where + text + stack;
    } catch {
      return text;
    }
  }

  // The extension host's own entry: console(level, message), error(message),
  // setTimer(id, delay, repeat, fire), clearTimer(id), running(handler).
  // Nothing else can reach it.
  const service = global.__NimbrelService__;
  delete global.__NimbrelService__;
  const hasService = service !== null && typeof service === "object";

  // The handler whose code runs from here on ("main", "onAction", ...), so
  // an extension stopped for running too long is told by name. The label
  // stays until the next handler is entered: code resumed after an await
  // runs under the label of the handler that made the call.
  let running = "top-level code";
  function enter(handler) {
    running = handler;
    if (hasService && typeof service.running === "function") service.running(handler);
  }

  // Where this file's frames are: they are left out of the stacks authors see.
  const API_URL = (() => {
    try {
      return String(new Error().sourceURL || "");
    } catch {
      return "";
    }
  })();
  function authorFrames(stack) {
    if (typeof stack !== "string" || stack === "") return [];
    return stack.split("\n").filter((frame) => {
      const where = frame.slice(frame.lastIndexOf("@") + 1);
      return frame !== "" && !where.endsWith("[native code]") && !(API_URL && where.startsWith(API_URL + ":"));
    });
  }
  // Points `error` at the author's code: its stack loses this file's frames
  // and its sourceURL, line and column become those of the first frame left;
  // the stack of `callSite` (an Error made where the author made the call)
  // stands in when the error has no frame of the author's (an answer that
  // came later).
  function fromAuthor(error, callSite) {
    if (error === null || typeof error !== "object") return error;
    try {
      let frames = authorFrames(error.stack);
      if (frames.length === 0 && callSite) frames = authorFrames(callSite.stack);
      if (frames.length === 0) return error;
      const set = (key, value) =>
        Object.defineProperty(error, key, { value, writable: true, enumerable: false, configurable: true });
      set("stack", frames.join("\n"));
      const place = framePlace(frames[0]);
      if (place) {
        set("sourceURL", place[0]);
        set("line", place[1]);
        set("column", place[2]);
      }
    } catch {}
    return error;
  }
  // [url, line, column] of a stack frame ("name@url:line:column"), or null.
  function framePlace(frame) {
    const place = /^(?:.*@)?(.*):(\d+):(\d+)$/.exec(frame);
    return place ? [place[1], Number(place[2]), Number(place[3])] : null;
  }

  // Reports an error that no caller can see (thrown by an event handler, a
  // timer, a queued microtask): the extension host logs it once and tells
  // the launcher.
  function reportUncaught(error, where) {
    if (hasService) service.error("Uncaught error in " + where + ": " + located(error));
  }

  // console.log/info/warn/error/debug: the arguments as text, separated by
  // spaces, to the extension host's log at the matching level and on to the
  // launcher (`nimbrel run` prints them on standard error).
  function consoleText(values) {
    return values
      .map((value) => {
        if (typeof value === "string") return value;
        if (value instanceof Error) return located(value);
        try {
          const json = JSON.stringify(value);
          if (json !== undefined) return json;
        } catch {}
        return describe(value);
      })
      .join(" ");
  }
  const console = {};
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    console[level] = (...values) => {
      if (hasService) service.console(level, consoleText(values));
    };
  }
  Object.defineProperty(global, "console", {
    value: Object.freeze(console),
    enumerable: false,
    writable: true,
    configurable: true,
  });

  // Runs an event handler; whatever it throws or rejects with is reported.
  function runHandler(handler, where, ...args) {
    enter(where);
    try {
      const result = handler(...args);
      if (result && typeof result.then === "function") {
        result.then(undefined, (error) => reportUncaught(error, where));
      }
    } catch (error) {
      reportUncaught(error, where);
    }
  }

  // Timers run on the extension's own queue, kept by the extension host;
  // this side keeps the callbacks. All of them end with the connection.
  const timers = new Map();
  let nextTimerId = 1;

  function startTimer(callback, delay, args, repeat) {
    if (typeof callback !== "function") {
      throw fromAuthor(new TypeError("a timer's callback must be a function"));
    }
    if (!hasService) throw fromAuthor(new TypeError("timers need the extension host"));
    const id = nextTimerId++;
    const milliseconds = Number(delay);
    timers.set(id, { callback, args });
    const fire = () => {
      const timer = timers.get(id);
      if (!timer) return;
      if (!repeat) timers.delete(id);
      enter(repeat ? "setInterval callback" : "setTimeout callback");
      try {
        timer.callback(...timer.args);
      } catch (error) {
        reportUncaught(error, repeat ? "setInterval callback" : "setTimeout callback");
      }
    };
    service.setTimer(id, Number.isFinite(milliseconds) && milliseconds > 0 ? milliseconds : 0, repeat, fire);
    return id;
  }

  function stopTimer(id) {
    if (timers.delete(id) && hasService) service.clearTimer(id);
  }

  const timerFunctions = {
    setTimeout: (callback, delay, ...args) => startTimer(callback, delay, args, false),
    setInterval: (callback, delay, ...args) => startTimer(callback, delay, args, true),
    clearTimeout: (id) => stopTimer(id),
    clearInterval: (id) => stopTimer(id),
    queueMicrotask: (callback) => {
      if (typeof callback !== "function") {
        throw fromAuthor(new TypeError("queueMicrotask expects a function"));
      }
      Promise.resolve().then(() => {
        enter("queueMicrotask callback");
        try {
          callback();
        } catch (error) {
          reportUncaught(error, "queueMicrotask callback");
        }
      });
    },
  };
  for (const [name, value] of Object.entries(timerFunctions)) {
    Object.defineProperty(global, name, { value, enumerable: false, writable: true, configurable: true });
  }

  // One message to the launcher. Resolves with its answer, or rejects with a
  // NimbrelAPIError carrying the failure text. `options.onEvent(type, data)`
  // receives the later events of this message, `options.onError(message)`
  // failed events; `options.callbackInfo` tells the launcher which events are
  // wanted.
  // Failures lead with the author's frame: the stack of the call is taken
  // here, while the author's code is on it, for an answer that comes later
  // (its text is only made for a failure).
  function send(namespace, method, args, options) {
    const callSite = new Error();
    const caller = running;
    return new Promise((resolve, reject) => {
      try {
        if (typeof namespace !== "string" || typeof method !== "string") {
          throw new TypeError("namespace and method must be strings");
        }
        const where = namespace + "." + method;
        const { onEvent, onError, callbackInfo } = options || {};
        const sentArguments = linkObject(args, "arguments");
        const sentCallbackInfo = linkObject(callbackInfo, "callbackInfo");
        const native = global.__NimbrelAPI__;
        if (typeof native !== "function") {
          throw new NimbrelAPIError("The launcher cannot be reached (no __NimbrelAPI__)", namespace, method);
        }

        let answered = false;
        const completion = (response, error) => {
          if (answered) return;
          answered = true;
          // What runs next is the caller's code, resumed.
          enter(caller);
          if (error !== undefined && error !== null) {
            reject(fromAuthor(new NimbrelAPIError(describe(error), namespace, method), callSite));
          } else {
            resolve(response === undefined ? null : response);
          }
        };
        let callback = null;
        if (typeof onEvent === "function" || typeof onError === "function") {
          callback = (type, data, error) => {
            if (error !== undefined && error !== null) {
              if (typeof onError === "function") {
                runHandler(onError, "onError of " + where, describe(error));
              } else {
                reportUncaught(
                  fromAuthor(new NimbrelAPIError(describe(error), namespace, method), callSite),
                  "an event of " + where
                );
              }
            } else if (typeof onEvent === "function") {
              runHandler(onEvent, "onEvent of " + where, type, data === undefined ? null : data);
            }
          };
        }
        native(namespace, method, sentArguments, callback, sentCallbackInfo, completion);
      } catch (error) {
        reject(fromAuthor(error, callSite));
      }
    });
  }

  // The optional keys of an item and of a list, checked as they are copied.
  const SHORTCUT = /^((ctrl|alt|shift)\+)+[a-z0-9]$/;
  function optionalString(source, key, where, target) {
    const value = source[key];
    if (value === undefined || value === null) return;
    if (typeof value !== "string") throw new TypeError(where + "." + key + " must be a string");
    target[key] = value;
  }
  function accessory(value, where) {
    if (typeof value === "string") return value;
    if (value === null || typeof value !== "object" || Array.isArray(value)) {
      throw new TypeError(where + " must be a string or an object with text, date or tag");
    }
    const kinds = ["text", "date", "tag"].filter((key) => value[key] !== undefined);
    if (kinds.length !== 1 || typeof value[kinds[0]] !== "string") {
      throw new TypeError(where + " must have exactly one string text, date or tag");
    }
    return { [kinds[0]]: value[kinds[0]] };
  }
  function itemAction(value, where) {
    if (value === null || typeof value !== "object") throw new TypeError(where + " must be an object");
    for (const key of ["id", "title"]) {
      if (typeof value[key] !== "string") throw new TypeError(where + "." + key + " must be a string");
    }
    const action = { id: value.id, title: value.title };
    for (const key of ["shortcut", "copy", "paste", "open"]) optionalString(value, key, where, action);
    if (action.shortcut !== undefined && !SHORTCUT.test(action.shortcut)) {
      throw new TypeError(where + ".shortcut must be like \"ctrl+o\" or \"alt+shift+2\"");
    }
    if (["copy", "paste", "open"].filter((key) => action[key] !== undefined).length > 1) {
      throw new TypeError(where + " may have only one of copy, paste and open");
    }
    return action;
  }
  function stringArray(value, where) {
    if (!Array.isArray(value)) throw new TypeError(where + " must be an array");
    return value.map((element, index) => {
      if (typeof element !== "string") throw new TypeError(where + "[" + index + "] must be a string");
      return element;
    });
  }

  // The items of a list, checked and reduced to the keys the launcher shows:
  // fresh objects of strings, arrays and link values only, sent as they are.
  function listItems(items) {
    if (!Array.isArray(items)) throw new TypeError("items must be an array");
    const listed = items.map((item, index) => {
      // The common item, three strings and nothing else, without building
      // the texts that only a failure needs.
      if (item !== null && typeof item === "object") {
        const { id, title, subtitle } = item;
        if (typeof id === "string" && typeof title === "string" && typeof subtitle === "string" &&
            item.icon === undefined && item.section === undefined && item.detail === undefined &&
            item.accessories === undefined && item.keywords === undefined &&
            item.data === undefined && item.actions === undefined) {
          return { id, title, subtitle };
        }
      }
      const where = "items[" + index + "]";
      if (item === null || typeof item !== "object") {
        throw new TypeError(where + " must be an object");
      }
      for (const key of ["id", "title", "subtitle"]) {
        if (typeof item[key] !== "string") {
          throw new TypeError(where + "." + key + " must be a string");
        }
      }
      const sent = { id: item.id, title: item.title, subtitle: item.subtitle };
      for (const key of ["icon", "section", "detail"]) optionalString(item, key, where, sent);
      if (item.accessories !== undefined && item.accessories !== null) {
        if (!Array.isArray(item.accessories)) throw new TypeError(where + ".accessories must be an array");
        sent.accessories = item.accessories.map((value, at) =>
          accessory(value, where + ".accessories[" + at + "]"));
      }
      if (item.keywords !== undefined && item.keywords !== null) {
        sent.keywords = stringArray(item.keywords, where + ".keywords");
      }
      if (item.data !== undefined && item.data !== null) {
        sent.data = linkValue(item.data, where + ".data", []);
      }
      if (item.actions !== undefined && item.actions !== null) {
        if (!Array.isArray(item.actions)) throw new TypeError(where + ".actions must be an array");
        sent.actions = item.actions.map((value, at) => itemAction(value, where + ".actions[" + at + "]"));
      }
      return sent;
    });
    linkReady.add(listed);
    return listed;
  }

  // The list's own state from showList's or updateList's options.
  function listState(options) {
    const state = {};
    for (const key of ["emptyText", "placeholder", "selectedId"]) {
      optionalString(options, key, "options", state);
    }
    if (options.isLoading !== undefined && options.isLoading !== null) {
      if (typeof options.isLoading !== "boolean") throw new TypeError("options.isLoading must be a boolean");
      state.isLoading = options.isLoading;
    }
    if (options.filtering !== undefined && options.filtering !== null) {
      if (options.filtering !== "host" && options.filtering !== "extension") {
        throw new TypeError("options.filtering must be \"host\" or \"extension\"");
      }
      state.filtering = options.filtering;
    }
    return state;
  }

  // The item of an "action" event as the extension sent it (with its data)
  // and the chosen action's id.
  function chosenItem(data, shown) {
    const row = data !== null && typeof data === "object" ? data : {};
    const original = shown.find((item) => item.id === row.id);
    const item = original !== undefined ? original : row;
    let actionId = typeof row.action === "string" ? row.action : null;
    if (actionId === null && Array.isArray(item.actions) && item.actions.length > 0) {
      actionId = item.actions[0].id;
    }
    return [item, actionId];
  }

  // Shows a list and delivers its events. An onFilter that returns items
  // (or a promise of items) shows them with the same options; one that
  // throws keeps the shown items, with the error above them, and reports it.
  function presentList(items, options, errorText) {
    const { onFilter, onAction } = options;
    if (onFilter !== undefined && typeof onFilter !== "function") {
      throw new TypeError("onFilter must be a function");
    }
    if (onAction !== undefined && typeof onAction !== "function") {
      throw new TypeError("onAction must be a function");
    }
    const state = listState(options);
    if (onFilter && state.filtering === "host") {
      throw new TypeError("onFilter gets no text when the launcher filters (filtering: \"host\")");
    }
    const args = Object.assign({ items: listItems(items) }, state);
    if (errorText !== undefined) args.error = errorText;
    if (!onFilter && !onAction) return send("ui", "showList", args, undefined);
    const callbackInfo = {};
    if (onFilter) callbackInfo.filter = true;
    if (onAction) callbackInfo.action = true;
    const filtered = (text) => {
      const failed = (error) => {
        reportFilterError(error);
        return presentList(items, options, describe(error));
      };
      let result;
      enter("onFilter");
      try {
        result = onFilter(text);
      } catch (error) {
        return failed(error);
      }
      return Promise.resolve(result).then((value) => {
        if (Array.isArray(value)) return presentList(value, options);
        return undefined;
      }, failed);
    };
    return send("ui", "showList", args, {
      callbackInfo,
      onEvent: (type, data) => {
        if (type === "filter" && onFilter) {
          return filtered(typeof data === "string" ? data : describe(data));
        }
        if (type === "action" && onAction) runHandler(onAction, "onAction", ...chosenItem(data, items));
      },
    });
  }

  // A filter handler's failure goes to the log; the extension goes on.
  function reportFilterError(error) {
    if (hasService) service.console("error", "Error in onFilter: " + located(error));
  }

  // UTF-8 for the bytes of a response that the launcher sent as text, and
  // the text of one it sent as bytes (malformed sequences become U+FFFD).
  function utf8Bytes(text) {
    const bytes = [];
    for (const character of text) {
      const code = character.codePointAt(0);
      if (code < 0x80) {
        bytes.push(code);
      } else if (code < 0x800) {
        bytes.push(0xc0 | (code >> 6), 0x80 | (code & 63));
      } else if (code < 0x10000) {
        bytes.push(0xe0 | (code >> 12), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
      } else {
        bytes.push(0xf0 | (code >> 18), 0x80 | ((code >> 12) & 63), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
      }
    }
    return new Uint8Array(bytes);
  }
  function utf8Text(bytes) {
    const units = [];
    let text = "";
    for (let at = 0; at < bytes.length; ) {
      const first = bytes[at];
      const length = first < 0x80 ? 1 : first >= 0xc2 && first < 0xe0 ? 2 : first >= 0xe0 && first < 0xf0 ? 3 : first >= 0xf0 && first < 0xf5 ? 4 : 0;
      let code = length === 1 ? first : length === 2 ? first & 31 : length === 3 ? first & 15 : first & 7;
      let valid = length > 0 && at + length <= bytes.length;
      for (let next = 1; valid && next < length; next++) {
        const byte = bytes[at + next];
        valid = (byte & 0xc0) === 0x80;
        code = (code << 6) | (byte & 63);
      }
      valid = valid && !(length === 3 && (code < 0x800 || (code >= 0xd800 && code < 0xe000))) &&
        !(length === 4 && (code < 0x10000 || code > 0x10ffff));
      if (!valid) {
        units.push(0xfffd);
        at += 1;
      } else {
        if (code >= 0x10000) {
          units.push(0xd800 + ((code - 0x10000) >> 10), 0xdc00 + ((code - 0x10000) & 1023));
        } else {
          units.push(code);
        }
        at += length;
      }
      if (units.length >= 8192) {
        text += String.fromCharCode.apply(null, units);
        units.length = 0;
      }
    }
    return text + String.fromCharCode.apply(null, units);
  }

  // The response of network.fetch as an object like the browsers' one.
  function fetchResponse(answer) {
    const body = answer.body;
    const text = () => (typeof body === "string" ? body : utf8Text(body));
    return Object.freeze({
      status: answer.status,
      statusText: answer.statusText,
      ok: answer.status >= 200 && answer.status < 300,
      url: answer.url,
      redirected: answer.redirected === true,
      headers: Object.freeze(Object.assign({}, answer.headers)),
      text: () => Promise.resolve(text()),
      json: () => new Promise((resolve) => resolve(JSON.parse(text()))),
      bytes: () => Promise.resolve(typeof body === "string" ? utf8Bytes(body) : new Uint8Array(body)),
    });
  }

  let environment = null;
  let mainFunction = null;
  let started = false;
  // The preference values the launcher holds for the extension, and who
  // hears their changes.
  let preferences = Object.freeze({});
  const preferenceListeners = [];

  // Makes the user's locale and time zone the defaults of Intl and of the
  // locale-dependent methods, since the engine alone knows neither.
  function followUserLocale(locale, timeZone) {
    if (typeof Intl !== "object" || !locale) return;
    const withZone = (options) => {
      if (!timeZone) return options;
      const given = options === undefined || options === null ? {} : Object(options);
      return given.timeZone === undefined ? Object.assign({}, given, { timeZone }) : given;
    };
    const localeOr = (locales) => (locales === undefined ? locale : locales);
    for (const name of ["Collator", "DateTimeFormat", "DisplayNames", "ListFormat", "NumberFormat",
                        "PluralRules", "RelativeTimeFormat", "Segmenter"]) {
      const Original = Intl[name];
      if (typeof Original !== "function") continue;
      const zoned = name === "DateTimeFormat";
      const Followed = function (locales, options) {
        const args = [localeOr(locales), zoned ? withZone(options) : options];
        return new.target ? Reflect.construct(Original, args, new.target) : Original(...args);
      };
      Object.defineProperty(Followed, "name", { value: name });
      Followed.prototype = Original.prototype;
      Followed.supportedLocalesOf = Original.supportedLocalesOf;
      Object.defineProperty(Intl, name, { value: Followed, writable: true, configurable: true });
    }
    const wrap = (prototype, method, zoned) => {
      const original = prototype[method];
      Object.defineProperty(prototype, method, {
        value: function (locales, options) {
          return original.call(this, localeOr(locales), zoned ? withZone(options) : options);
        },
        writable: true,
        configurable: true,
      });
    };
    for (const method of ["toLocaleString", "toLocaleDateString", "toLocaleTimeString"]) {
      wrap(Date.prototype, method, true);
    }
    wrap(Number.prototype, "toLocaleString", false);
    wrap(BigInt.prototype, "toLocaleString", false);
    wrap(Array.prototype, "toLocaleString", false);
    const localeCompare = String.prototype.localeCompare;
    Object.defineProperty(String.prototype, "localeCompare", {
      value: function (other, locales, options) {
        return localeCompare.call(this, other, localeOr(locales), options);
      },
      writable: true,
      configurable: true,
    });
  }

  function setPreferences(values) {
    const copy = {};
    if (values !== null && typeof values === "object") Object.assign(copy, values);
    preferences = Object.freeze(copy);
  }

  // Asks the launcher for the preference values and to report their
  // changes; a launcher without preferences gives none.
  function loadPreferences() {
    return send("preferences", "values", {}, {
      callbackInfo: { changes: true },
      onEvent: (type, data) => {
        if (type !== "changed" || data === null || typeof data !== "object") return;
        setPreferences(data.values);
        const changed = Array.isArray(data.changed) ? data.changed : [];
        for (const listener of preferenceListeners.slice()) {
          runHandler(listener, "onPreferencesChanged", preferences, changed);
        }
      },
    }).then(
      (answer) => setPreferences(answer && answer.values),
      (error) => {
        setPreferences({});
        // A launcher without preferences says so; anything else is worth a line.
        const text = describe(error && error.message);
        if (hasService && !/^Unknown method preferences\.|^Unknown namespace/.test(text)) {
          service.console("warn", "Preferences unavailable: " + text);
        }
      }
    );
  }

  // A key of the extension's storage, checked before it is sent.
  function storageKey(key) {
    if (typeof key !== "string" || key.length === 0) {
      throw new TypeError("a storage key must be a non-empty string");
    }
    return key;
  }

  const storage = Object.freeze({
    // The value stored under `key` (as JSON), or undefined.
    get(key) {
      try {
        return send("storage", "get", { key: storageKey(key) }, undefined).then((answer) =>
          answer !== null && typeof answer === "object" && typeof answer.json === "string"
            ? JSON.parse(answer.json)
            : undefined);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    // Stores `value` (anything JSON.stringify takes) under `key`.
    set(key, value) {
      try {
        const json = JSON.stringify(value);
        if (json === undefined) throw new TypeError("storage.set needs a value JSON can hold");
        return send("storage", "set", { key: storageKey(key), json }, undefined).then(() => undefined);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    // Removes `key`.
    remove(key) {
      try {
        return send("storage", "remove", { key: storageKey(key) }, undefined).then(() => undefined);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    // Every key, sorted.
    keys() {
      return send("storage", "keys", {}, undefined);
    },
    // Removes every key.
    clear() {
      return send("storage", "clear", {}, undefined).then(() => undefined);
    },
  });

  const nimbrel = Object.freeze({
    // The values the launcher started the extension with; null before start.
    get environment() {
      return environment;
    },

    // The values of the extension's preferences (see its package.json),
    // read at start and kept current.
    get preferences() {
      return preferences;
    },

    // Calls `listener(preferences, changedNames)` after preferences change,
    // also when `nimbrel prefs` sets them in another terminal. Returns a
    // function that stops it.
    onPreferencesChanged(listener) {
      if (typeof listener !== "function") throw new TypeError("onPreferencesChanged expects a function");
      preferenceListeners.push(listener);
      return () => {
        const at = preferenceListeners.indexOf(listener);
        if (at >= 0) preferenceListeners.splice(at, 1);
      };
    },

    // JSON values kept by key for this extension alone, across runs.
    storage,

    // Tells the user something: a desktop notification where there is a
    // desktop, else a line in the launcher. style: "info" (default),
    // "success" or "failure".
    notify(notification) {
      try {
        const { title, message, style } = notification || {};
        if (typeof title !== "string" || title.length === 0) {
          throw new TypeError("notify needs a non-empty string title");
        }
        const args = { title };
        if (message !== undefined && message !== null) {
          if (typeof message !== "string") throw new TypeError("notify's message must be a string");
          args.message = message;
        }
        if (style !== undefined && style !== null) {
          if (!["info", "success", "failure"].includes(style)) {
            throw new TypeError("notify's style must be \"info\", \"success\" or \"failure\"");
          }
          args.style = style;
        }
        return send("notifications", "notify", args, undefined).then(() => undefined);
      } catch (error) {
        return Promise.reject(error);
      }
    },

    // Any message: call(namespace, method, arguments?, options?).
    call(namespace, method, args, options) {
      return send(namespace, method, args, options);
    },

    // Proves the link: resolves with the launcher's answer (true).
    ping(details) {
      return send("debug", "ping", details, undefined);
    },

    // Writes `message` (any value, as text) to the launcher's log.
    log(message) {
      return send("debug", "log", { message: describe(message) }, undefined);
    },

    // Puts `text` (any value, as text) on the clipboard; resolves with true.
    copyToClipboard(text) {
      return send("clipboard", "copy", { text: describe(text) }, undefined);
    },

    // Opens an http, https or mailto URL, or a file the manifest's
    // "permissions.files" lists (a path or a file: URL), with the user's
    // default application; resolves with true once it was started.
    open(url) {
      if (typeof url !== "string") return Promise.reject(fromAuthor(new TypeError("url must be a string")));
      return send("workspace", "open", { url }, undefined);
    },

    // Fetches an http or https URL through the launcher, which allows only
    // the hosts of the manifest's "permissions.network". Options: method,
    // headers (an object of strings), body (a string or a Uint8Array),
    // timeoutMs. Resolves with {status, statusText, ok, url, redirected,
    // headers, text(), json(), bytes()} for any status; rejects when nothing
    // came back (a refused host, a timeout, a body over the launcher's limit).
    fetch(url, options) {
      try {
        if (typeof url !== "string") throw new TypeError("url must be a string");
        const { method, headers, body, timeoutMs } = options || {};
        if (body !== undefined && body !== null && typeof body !== "string" && !(body instanceof Uint8Array)) {
          throw new TypeError("options.body must be a string or a Uint8Array");
        }
        const args = { url, method, headers, body, timeoutMs };
        return send("network", "fetch", args, undefined).then(fetchResponse);
      } catch (error) {
        return Promise.reject(error);
      }
    },

    // Reads a file the manifest's "permissions.files" lists (a path that
    // is absolute or starts with ~, $HOME or an $XDG_ base directory):
    // resolves with its text, or with a Uint8Array for {encoding: "bytes"}.
    readFile(path, options) {
      if (typeof path !== "string") return Promise.reject(new TypeError("path must be a string"));
      const encoding = (options || {}).encoding;
      return send("files", "readFile", { path, encoding }, undefined);
    },

    // Lists a directory the manifest's "permissions.files" covers:
    // resolves with [{name, path, type}] sorted by name, type "file",
    // "directory", "link" or "other".
    listDirectory(path) {
      if (typeof path !== "string") return Promise.reject(new TypeError("path must be a string"));
      return send("files", "listDirectory", { path }, undefined);
    },

    // Shows a list of items ({id, title, subtitle} and the optional icon,
    // accessories, keywords, section, data, detail and actions). Options:
    // the list's state (isLoading, emptyText, placeholder, selectedId,
    // filtering: "host" for the launcher's own fuzzy filter) and its events.
    // With `options.onFilter`, the launcher reports the filter text typed
    // above the list, once per shown list: return the items to show for it
    // (or a promise of them), or show the list again yourself. With
    // `options.onAction(item, actionId)`, it reports the item and the action
    // the user chose. A shown list reports one of the two, whichever comes
    // first.
    showList(items, options) {
      try {
        return presentList(items, options || {});
      } catch (error) {
        return Promise.reject(fromAuthor(error));
      }
    },

    // Replaces the items (and, with `state`, the list's state) of the list
    // shown last, keeping its filter and action handlers.
    updateList(items, state) {
      try {
        const args = Object.assign({ items: listItems(items) }, listState(state || {}));
        return send("ui", "updateList", args, undefined);
      } catch (error) {
        return Promise.reject(fromAuthor(error));
      }
    },
  });

  // Called by the extension host once the script has run: `done(result,
  // error)` reports that the main function finished (error null) or failed
  // (error the text of what it threw). Reached as a plain function, so it
  // uses no `this`.
  function init(environmentObject, done) {
    const report = typeof done === "function" ? done : () => {};
    if (started) {
      report(null, "NimbrelExtension.init was already called");
      return;
    }
    started = true;
    const given = environmentObject !== null && typeof environmentObject === "object" ? environmentObject : {};
    const text = (key) => (typeof given[key] === "string" ? given[key] : "");
    environment = Object.freeze({
      nimbrelVersion: text("nimbrelVersion"),
      extensionName: text("extensionName"),
      locale: text("locale"),
      timeZone: text("timeZone"),
      launcherVersion: text("launcherVersion"),
    });
    try {
      followUserLocale(environment.locale, environment.timeZone);
    } catch (error) {
      reportUncaught(error, "locale set-up");
    }
    if (!mainFunction) {
      report(null, "The extension registered no main function: call NimbrelExtension.main(async (nimbrel) => { ... })");
      return;
    }
    loadPreferences().then(() => {
      let result;
      enter("main");
      try {
        result = mainFunction(nimbrel, environment);
      } catch (error) {
        report(null, located(error));
        return;
      }
      Promise.resolve(result).then(
        () => report(null, null),
        (error) => report(null, located(error))
      );
    });
  }

  // Registers the extension's main function, called with (nimbrel,
  // environment) when the extension starts; once per extension.
  function main(extensionMain) {
    if (typeof extensionMain !== "function") {
      throw fromAuthor(new TypeError("NimbrelExtension.main expects a function"));
    }
    if (mainFunction) throw fromAuthor(new Error("NimbrelExtension.main was already called"));
    mainFunction = extensionMain;
  }

  Object.defineProperty(global, "NimbrelExtension", {
    value: Object.freeze({
      apiVersion: API_VERSION,
      api: nimbrel,
      NimbrelAPIError,
      main,
      init,
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})(globalThis);
