// Keeps the served page, its programs and the lesson sheet for a lesson
// without the network: each is fetched from the network while there is one,
// and kept; without one, the kept copy is given. The page is thus never
// older than the site while the site can be reached. The copies are kept
// under the release's version, which the build writes below: a new release
// is a new sw.js, which keeps the new release's files and then drops the old
// one's.
"use strict";
const kept = "candies-@PROJECT_VERSION@";
// The files kept, as web/CMakeLists.txt lists them (site_offline).
const files = @site_kept@;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(kept).then((cache) => cache.addAll(files))
    .then(() => self.skipWaiting()));
});
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith("candies-") && name !== kept)
    .map((name) => caches.delete(name)))).then(() => self.clients.claim()));
});
self.addEventListener("fetch", (event) => {
  const { request } = event;
  if (request.method !== "GET" || new URL(request.url).origin !== location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(kept).then((cache) => cache.put(request, copy)));
    }
    return response;
  }, async () => {
    const cache = await caches.open(kept);
    // The page opened by another of its names (index.html) is the folder's.
    const copy = await cache.match(request) ??
      (request.mode === "navigate" ? await cache.match("./") : undefined);
    return copy ?? Response.error();
  }));
});
