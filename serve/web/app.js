// Kalvero's page: the controls come from GET /settings (one per setting, in
// its group), the font list from GET /fonts, the finished looks from GET
// /presets (a look the other values go over), and the preview is the render
// URL of the values that differ from their defaults. Nothing here knows a
// setting by name but the text box and the format of the downloads.
"use strict";

const GROUPS = {
  look: "Look",
  text: "Font",
  color: "Colour & fill",
  effect: "Effect",
  shadow: "Shadow",
  layers: "Layer effects",
  layout: "Text layout",
  image: "Image & export",
};
const DEBOUNCE_MS = 120;

const settings = [];     // the rows of /settings, in order
const byName = {};
const values = {};       // name -> the control's value (bool, number, null or string)
const controls = {};     // name -> {field, set(value)}
let fonts = [];
let timer = 0;
let shownUrl = "";

const $ = (id) => document.getElementById(id);

function hex(color) {
  return String(color).replace(/^#/, "").toUpperCase();
}

// Whether the setting a row requires is on (a flag), chosen (a list) or set
// (an amount).
function active(row) {
  if (!row.requires || !byName[row.requires]) return true;
  const v = values[row.requires];
  return v === true || (typeof v === "number" && v > 0) || (typeof v === "string" && v !== "");
}

function differs(row) {
  const v = values[row.name];
  if (row.type === "color") return hex(v) !== hex(row.default);
  return v !== row.default;
}

// The query of the current values: the text always, then every other value
// that differs from its default and counts.
function query() {
  const parts = [];
  for (const row of settings) {
    if (row.name !== "text" && (!differs(row) || !active(row))) continue;
    let v = values[row.name];
    if (v === null || v === undefined) continue;
    if (row.type === "flag") v = v ? "1" : "0";
    else if (row.type === "color") v = hex(v);
    parts.push(row.name + "=" + encodeURIComponent(String(v)));
  }
  return parts.join("&");
}

function renderUrl(format) {
  return "/render." + format + "?" + query();
}

function schedule() {
  clearTimeout(timer);
  $("preview").classList.add("stale");
  timer = setTimeout(update, DEBOUNCE_MS);
}

function update() {
  for (const row of settings) {
    const c = controls[row.name];
    if (c) c.field.classList.toggle("off", !active(row));
  }
  const url = renderUrl("png");
  $("url").value = location.origin + url;
  $("download-png").href = url;
  $("download-jpg").href = renderUrl("jpg");
  history.replaceState(null, "", "#" + query());
  if (url === shownUrl) {
    $("preview").classList.remove("stale");
    return;
  }
  shownUrl = url;
  $("status").textContent = "Rendering";
  $("status").classList.add("busy");
  $("preview").src = url;
}

function onPreviewLoad() {
  const img = $("preview");
  img.classList.remove("stale", "failed");
  $("status").classList.remove("busy");
  $("status").textContent = img.naturalWidth + " × " + img.naturalHeight + " px";
  $("error").hidden = true;
}

async function onPreviewError() {
  const url = shownUrl;
  $("status").classList.remove("busy");
  $("status").textContent = "";
  let message = "The preview could not be drawn.";
  try {
    const answer = await fetch(url);
    if (!answer.ok) message = (await answer.text()).trim() || message;
  } catch (e) {
    message = "The server cannot be reached.";
  }
  if (url !== shownUrl) return;  // a later preview is on its way
  $("preview").classList.add("failed");
  $("error").textContent = message;
  $("error").hidden = false;
}

function set(name, value) {
  values[name] = value;
  schedule();
}

function element(tag, props, children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children || []) e.append(c);
  return e;
}

function title(row) {
  const name = row.name.replace(/-/g, " ");
  return name.charAt(0).toUpperCase() + name.slice(1);
}

function label(row, input, extra) {
  const caption = element("span", {}, [title(row)]);
  if (extra) caption.append(extra);
  const field = element("label", {className: "field", title: row.help || ""}, [caption, input]);
  field.htmlFor = input.id || "";
  return field;
}

// One control for a row, by its type.
function makeControl(row) {
  const id = "s-" + row.name;
  switch (row.type) {
    case "flag": {
      const box = element("input", {type: "checkbox", id, checked: !!values[row.name]});
      box.addEventListener("change", () => set(row.name, box.checked));
      const field = element("label", {className: "field toggle", title: row.help || ""},
                            [box, element("span", {}, [title(row)])]);
      return {field, set: (v) => { box.checked = !!v; }};
    }
    case "number": {
      // A fraction where the row has a step below 1 (line spacing), else a
      // whole number.
      const step = row.step || 1;
      const number = element("input", {type: "number", id, min: row.min, max: row.max, step});
      const wide = row.max - row.min > 2000 || row.default === null;
      let range = null;
      if (!wide) {
        range = element("input", {type: "range", min: row.min, max: row.max, step, tabIndex: -1});
        range.setAttribute("aria-label", title(row));
      }
      if (row.default === null) number.placeholder = "auto";
      const show = (v) => {
        number.value = v === null ? "" : v;
        if (range) range.value = v === null ? row.min : v;
      };
      show(values[row.name]);
      number.addEventListener("input", () => {
        if (number.value === "") return set(row.name, row.default === null ? null : row.default);
        const v = Math.round(Number(number.value) / step) / Math.round(1 / step);
        if (Number.isNaN(v)) return;
        if (range) range.value = v;
        set(row.name, v);
      });
      range && range.addEventListener("input", () => {
        number.value = range.value;
        set(row.name, Number(range.value));
      });
      const input = range ? element("div", {className: "range"}, [range, number]) : number;
      const field = label(row, input);
      field.htmlFor = id;
      if (range) field.classList.add("wide");
      return {field, set: show};
    }
    case "color": {
      const picker = element("input", {type: "color", id});
      const text = element("input", {type: "text", id: id + "-hex", maxLength: 7, spellcheck: false});
      text.setAttribute("aria-label", title(row) + " (hex)");
      const show = (v) => {
        picker.value = "#" + hex(v).toLowerCase();
        text.value = hex(v);
      };
      show(values[row.name]);
      picker.addEventListener("input", () => {
        text.value = hex(picker.value);
        set(row.name, hex(picker.value));
      });
      text.addEventListener("input", () => {
        const v = hex(text.value);
        if (/^[0-9A-F]{6}$/.test(v)) {
          picker.value = "#" + v.toLowerCase();
          set(row.name, v);
        }
      });
      const field = label(row, element("div", {className: "color"}, [picker, text]));
      field.htmlFor = id;
      return {field, set: show};
    }
    case "font":
    case "choice":
    case "texture": {
      const select = element("select", {id});
      let options = [];
      if (row.type === "font") options = fonts.map((f) => ({value: f, label: f}));
      else if (row.type === "texture")
        options = [{value: "", label: "None"}]
          .concat(row.choices.map((t) => ({value: t, label: t})));
      else options = row.choices;
      if (!options.some((o) => o.value === row.default)) options.unshift({value: row.default, label: row.default});
      for (const o of options) select.append(element("option", {value: o.value, textContent: o.label}));
      select.disabled = row.type === "texture" && !row.choices.length;
      select.value = values[row.name];
      select.addEventListener("change", () => set(row.name, select.value));
      const field = label(row, select);
      if (row.type === "font") field.classList.add("wide");
      return {field, set: (v) => { select.value = v; }};
    }
    default: {
      const input = element("input", {type: "text", id, value: values[row.name] || ""});
      input.addEventListener("input", () => set(row.name, input.value));
      const field = label(row, input);
      field.classList.add("wide");
      return {field, set: (v) => { input.value = v; }};
    }
  }
}

function buildControls() {
  const root = $("controls");
  root.textContent = "";
  const bodies = {};
  for (const row of settings) {
    if (row.name === "text") continue;  // the text box above
    const group = row.group in GROUPS ? row.group : "image";
    if (!bodies[group]) {
      const body = element("div", {className: "body"});
      const head = element("h2", {textContent: GROUPS[group]});
      const section = element("section", {className: "group" + (group !== "image" ? " open" : "")}, [head, body]);
      section.id = "group-" + group;
      head.addEventListener("click", () => section.classList.toggle("open"));
      bodies[group] = body;
      root.append(section);
    }
    const c = makeControl(row);
    controls[row.name] = c;
    bodies[group].append(c.field);
  }
}

// The values a URL's fragment names ("#text=Hi&size=60"), for a page that is
// opened again or passed on.
function readFragment() {
  const params = new URLSearchParams(location.hash.slice(1));
  for (const [name, raw] of params) {
    const row = byName[name];
    if (!row) continue;
    if (row.type === "flag") values[name] = raw === "1" || raw === "true" || raw === "yes";
    else if (row.type === "number") values[name] = raw === "" ? row.default : Number(raw);
    else values[name] = raw;
  }
}

function resetAll() {
  for (const row of settings) {
    values[row.name] = row.default;
    if (controls[row.name]) controls[row.name].set(row.default);
  }
  $("text").value = values.text;
  schedule();
}

// The preset chooser, as one more row: a server that signs its images does
// not list them, and the page then goes without.
function presetRow(names) {
  if (!Array.isArray(names) || !names.length) return [];
  const label = (n) => n.charAt(0).toUpperCase() + n.slice(1);
  return [{name: "preset", type: "choice", group: "look", default: "",
           choices: [{value: "", label: "None"}].concat(names.map((n) => ({value: n, label: label(n)})))}];
}

async function start() {
  const [rows, families, presets] = await Promise.all([
    fetch("/settings").then((r) => r.json()),
    fetch("/fonts").then((r) => r.json()),
    fetch("/presets").then((r) => (r.ok ? r.json() : []), () => []),
  ]);
  fonts = families;
  for (const row of presetRow(presets).concat(rows)) {
    settings.push(row);
    byName[row.name] = row;
    values[row.name] = row.default;
  }
  readFragment();
  $("text").value = values.text ?? "";
  buildControls();
  update();
}

$("text").addEventListener("input", () => set("text", $("text").value));
$("preview").addEventListener("load", onPreviewLoad);
$("preview").addEventListener("error", onPreviewError);
$("reset").addEventListener("click", resetAll);
$("copy").addEventListener("click", async () => {
  const button = $("copy");
  try {
    await navigator.clipboard.writeText($("url").value);
  } catch (e) {
    $("url").select();
    document.execCommand("copy");
  }
  button.textContent = "Copied ✓";
  setTimeout(() => { button.textContent = "Copy link"; }, 1400);
});
for (const b of document.querySelectorAll("[data-backdrop]")) {
  b.addEventListener("click", () => {
    for (const o of document.querySelectorAll("[data-backdrop]")) o.classList.toggle("on", o === b);
    const canvas = $("canvas");
    canvas.classList.remove("checker", "light", "dark");
    canvas.classList.add(b.dataset.backdrop);
  });
}
for (const b of document.querySelectorAll("[data-zoom]")) {
  b.addEventListener("click", () => {
    for (const o of document.querySelectorAll("[data-zoom]")) o.classList.toggle("on", o === b);
    const canvas = $("canvas");
    const img = $("preview");
    canvas.classList.toggle("fit", b.dataset.zoom === "fit");
    canvas.classList.toggle("zoom2", b.dataset.zoom === "2");
    img.style.width = b.dataset.zoom === "2" ? img.naturalWidth * 2 + "px" : "";
  });
}
start().catch((e) => {
  $("controls").textContent = "The settings could not be loaded: " + e;
});
