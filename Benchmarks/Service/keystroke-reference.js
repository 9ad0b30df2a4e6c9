// The reference of bench_keystroke: the same work as an extension that
// re-shows its filtered list, in plain node. Reads link messages
// [2, "callback", [id, "filter", text, mode, error]] from fd 3 and answers
// each with [0, n, "dispatchMessage", ["ui", "showList", {items}, id, info]]
// holding the items whose title or subtitle contains the text.
//
//   node keystroke-reference.js <item count>
"use strict";
const net = require("net");

const WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"];
const count = Number(process.argv[2]);
const items = [];
for (let i = 0; i < count; i++) {
  items.push({ id: String(i), title: "Item " + i, subtitle: WORDS[i % WORDS.length] });
}
const filter = (text) => {
  const wanted = text.toLowerCase();
  return items.filter(
    (item) => item.title.toLowerCase().includes(wanted) || item.subtitle.includes(wanted));
};

// A MessagePack writer for what the answer holds.
let buffer = Buffer.allocUnsafe(1 << 16);
let used = 0;
function room(size) {
  if (used + size <= buffer.length) return;
  let length = buffer.length * 2;
  while (length < used + size) length *= 2;
  const grown = Buffer.allocUnsafe(length);
  buffer.copy(grown, 0, 0, used);
  buffer = grown;
}
function header(small, base8, size) {
  if (size < 16 && small !== 0) {
    room(1);
    buffer[used++] = small | size;
  } else if (size < 0x10000) {
    room(3);
    buffer[used++] = base8 + 1;
    buffer.writeUInt16BE(size, used);
    used += 2;
  } else {
    room(5);
    buffer[used++] = base8 + 2;
    buffer.writeUInt32BE(size, used);
    used += 4;
  }
}
function encode(value) {
  if (value === null || value === undefined) {
    room(1);
    buffer[used++] = 0xc0;
  } else if (typeof value === "boolean") {
    room(1);
    buffer[used++] = value ? 0xc3 : 0xc2;
  } else if (typeof value === "number") {
    room(9);
    if (Number.isInteger(value) && value >= 0 && value < 128) {
      buffer[used++] = value;
    } else if (Number.isInteger(value) && value >= 0 && value < 0x100000000) {
      buffer[used++] = 0xce;
      buffer.writeUInt32BE(value, used);
      used += 4;
    } else {
      buffer[used++] = 0xcb;
      buffer.writeDoubleBE(value, used);
      used += 8;
    }
  } else if (typeof value === "string") {
    const length = Buffer.byteLength(value);
    if (length < 32) {
      room(1 + length);
      buffer[used++] = 0xa0 | length;
    } else if (length < 0x100) {
      room(2 + length);
      buffer[used++] = 0xd9;
      buffer[used++] = length;
    } else {
      header(0, 0xd9, length);
      room(length);
    }
    used += buffer.write(value, used);
  } else if (Array.isArray(value)) {
    header(0x90, 0xdb, value.length);
    for (const element of value) encode(element);
  } else {
    const keys = Object.keys(value);
    header(0x80, 0xdd, keys.length);
    for (const key of keys) {
      encode(key);
      encode(value[key]);
    }
  }
}

// Just enough of a MessagePack reader for the callback notification.
function decode(bytes, at) {
  const byte = bytes[at.offset++];
  if (byte === undefined) throw new RangeError("short");
  if (byte <= 0x7f) return byte;
  if ((byte & 0xf0) === 0x90) return list(bytes, at, byte & 0x0f);
  if ((byte & 0xe0) === 0xa0) return text(bytes, at, byte & 0x1f);
  if (byte === 0xc0) return null;
  if (byte === 0xd9) return text(bytes, at, bytes[at.offset++]);
  if (byte === 0xda) {
    const length = bytes.readUInt16BE(at.offset);
    at.offset += 2;
    return text(bytes, at, length);
  }
  throw new TypeError("unexpected MessagePack byte " + byte);
}
function list(bytes, at, length) {
  const values = [];
  for (let i = 0; i < length; i++) values.push(decode(bytes, at));
  return values;
}
function text(bytes, at, length) {
  if (at.offset + length > bytes.length) throw new RangeError("short");
  const value = bytes.toString("utf8", at.offset, at.offset + length);
  at.offset += length;
  return value;
}

const socket = new net.Socket({ fd: 3, readable: true, writable: true });
let pending = Buffer.alloc(0);
let sequence = 0;
socket.on("data", (chunk) => {
  pending = pending.length === 0 ? chunk : Buffer.concat([pending, chunk]);
  for (;;) {
    const at = { offset: 0 };
    let message;
    try {
      message = decode(pending, at);
    } catch (error) {
      if (error instanceof RangeError) return;
      throw error;
    }
    pending = pending.subarray(at.offset);
    const [, , [id, , filterText]] = message;
    used = 0;
    encode([0, ++sequence, "dispatchMessage",
      ["ui", "showList", { items: filter(filterText) }, id, { filter: true }]]);
    socket.write(Buffer.from(buffer.subarray(0, used)));
  }
});
socket.on("end", () => process.exit(0));
