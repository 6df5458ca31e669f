// The search page's own script: answers as one types, through the JSON
// answer of the same site, with "more results" and keys to move among the
// hits.  Without it the form works as a plain form.  It loads nothing else.
"use strict";
(function () {
  const form = document.querySelector("form[role=search]");
  if (!form || !window.fetch) return;
  const box = form.querySelector("input[name=q]");
  const results = document.getElementById("results");
  const api = form.dataset.api;
  const WAIT_MS = 180;
  let timer = 0;
  let asked = 0; // the number of the latest request: older answers are dropped
  let shown = { query: null, start: 0, total: 0, count: 10 };

  function parameters(start) {
    const data = new FormData(form);
    const params = new URLSearchParams();
    for (const [name, value] of data.entries()) {
      if (name !== "start" && value !== "") params.append(name, value);
    }
    if (start > 0) params.set("start", String(start));
    return params;
  }

  function element(name, attributes, text) {
    const made = document.createElement(name);
    for (const [key, value] of Object.entries(attributes || {})) made.setAttribute(key, value);
    if (text !== undefined) made.textContent = text;
    return made;
  }

  // The excerpt's HTML holds escaped text and <mark> alone: it is read into
  // an inert template and only its text and marks are kept.
  function excerpt(html) {
    const template = document.createElement("template");
    template.innerHTML = html;
    const paragraph = element("p", { class: "excerpt" });
    for (const node of template.content.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) paragraph.append(node.textContent);
      else if (node.nodeName === "MARK") paragraph.append(element("mark", {}, node.textContent));
    }
    return paragraph;
  }

  function sizeText(size) {
    if (size < 1024) return size + (size === 1 ? " byte" : " bytes");
    if (size < 10 * 1024 * 1024) return (Math.floor(size * 10 / 1024) / 10).toFixed(1) + " KB";
    return (Math.floor(size * 10 / (1024 * 1024)) / 10).toFixed(1) + " MB";
  }

  function hitItem(hit) {
    const item = element("li");
    item.append(element("a", { class: "title", href: hit.link }, hit.title || hit.path));
    const meta = element("div", { class: "meta" }, hit.path + " ");
    meta.append(element("span", { class: "size" }, sizeText(hit.size)));
    const rank = element("span", { class: "rank", title: "rank " + hit.rank });
    rank.append(element("span", { style: "width: " + Math.round(hit.rank / 10) + "%" }));
    meta.append(rank);
    item.append(meta);
    if (hit.excerpt) item.append(excerpt(hit.excerpt));
    const names = Object.keys(hit.properties || {}).filter((name) => hit.properties[name] !== "");
    if (names.length) {
      const list = element("dl", { class: "props" });
      for (const name of names) {
        list.append(element("dt", {}, name + ":"));
        list.append(element("dd", {}, hit.properties[name]));
      }
      item.append(list);
    }
    return item;
  }

  function summary(first, last, total) {
    if (first === last) return "result " + first + " of " + total;
    return "results " + first + "-" + last + " of " + total;
  }

  function message(text) {
    results.replaceChildren(element("p", { class: "message", role: "status" }, text));
  }

  function show(answer, append) {
    let list = results.querySelector("ol.hits");
    if (!append || !list) {
      results.replaceChildren();
      if (answer.total === 0) {
        let text = "No documents match \u201c" + box.value.trim() + "\u201d.";
        if (answer.too_common) text += " A word of the query is too common to be searched; try a rarer one.";
        message(text);
        return;
      }
      results.append(element("p", { class: "summary", role: "status" }));
      list = element("ol", { class: "hits", start: String(answer.start + 1) });
      results.append(list);
    }
    for (const hit of answer.hits) list.append(hitItem(hit));
    shown.start = answer.start;
    shown.total = answer.total;
    const last = answer.start + answer.hits.length;
    results.querySelector("p.summary").textContent = summary(1, last, answer.total);
    let more = results.querySelector("button.more");
    if (last < answer.total) {
      if (!more) {
        more = element("button", { type: "button", class: "more" }, "more results");
        more.addEventListener("click", () => search(last, true));
        results.append(more);
      } else {
        more.replaceWith(more.cloneNode(true));
        results.querySelector("button.more").addEventListener("click", () => search(last, true));
      }
    } else if (more) {
      more.remove();
    }
    results.querySelectorAll("nav.pager").forEach((pager) => pager.remove());
  }

  async function search(start, append) {
    const params = parameters(start);
    const query = (params.get("q") || "").trim();
    const number = ++asked;
    if (!query) {
      results.replaceChildren();
      shown.query = null;
      history.replaceState(null, "", form.getAttribute("action"));
      return;
    }
    form.setAttribute("aria-busy", "true");
    try {
      const response = await fetch(api + "?" + params.toString(), { headers: { Accept: "application/json" } });
      const answer = await response.json();
      if (number !== asked) return;
      if (!response.ok) {
        message(answer.error ? answer.error.message : "The search failed.");
      } else {
        show(answer, append);
        shown.query = query;
        const address = new URLSearchParams(params);
        address.delete("start");
        history.replaceState(null, "", form.getAttribute("action") + "?" + address.toString());
        document.title = query + " \u2013 Search";
      }
    } catch (error) {
      if (number === asked) message("The search could not be reached.");
    } finally {
      if (number === asked) form.removeAttribute("aria-busy");
    }
  }

  function soon() {
    clearTimeout(timer);
    timer = setTimeout(() => search(0, false), WAIT_MS);
  }

  box.addEventListener("input", soon);
  form.addEventListener("change", (event) => {
    if (event.target !== box) soon();
  });
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    clearTimeout(timer);
    search(0, false);
  });

  // Keys: "/" goes to the box; the down and up arrows go from the box
  // through the hits' titles and back; Escape goes back to the box.
  document.addEventListener("keydown", (event) => {
    const links = Array.from(results.querySelectorAll("ol.hits a.title"));
    const at = links.indexOf(document.activeElement);
    if (event.key === "/" && document.activeElement !== box) {
      event.preventDefault();
      box.focus();
      box.select();
    } else if (event.key === "ArrowDown" && (document.activeElement === box || at >= 0)) {
      if (at + 1 < links.length) {
        event.preventDefault();
        links[at + 1].focus();
      }
    } else if (event.key === "ArrowUp" && at >= 0) {
      event.preventDefault();
      if (at === 0) box.focus();
      else links[at - 1].focus();
    } else if (event.key === "Escape" && at >= 0) {
      box.focus();
    }
  });
})();
