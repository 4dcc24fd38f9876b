// The pages' side of the native bridge. Every request goes out on the message
// channel "CefViewQuery" as {request, onSuccess}; the native side answers by calling
// the named function with {message, code, data, request}, where "data" is JSON text
// to be parsed again. The bridge does not percent-decode, so values never carry
// "=", "&" or "?" (see Orvane.clean). The file choice and the keyword deletion may
// never be answered (the user cancelled): nothing waits for them. Each request carries
// the nonce the native side gave this page's load ("nonce"); it answers nothing else,
// so a frame inside the page or a page that replaced it cannot speak for it.
(function () {
  'use strict';
  var seq = 0;
  var lang = 'en';
  var nonce = typeof window.__orvaneLoadNonce === 'string' ? window.__orvaneLoadNonce : '';
  try { delete window.__orvaneLoadNonce; } catch (e) { window.__orvaneLoadNonce = undefined; }

  function strings() {
    var all = window.ORVANE_STRINGS || {};
    return all[lang] || all.en || {};
  }

  function t(key) {
    var s = strings();
    return Object.prototype.hasOwnProperty.call(s, key) ? s[key] : key;
  }

  function translatePage() {
    var nodes = document.querySelectorAll('[data-i18n]');
    for (var i = 0; i < nodes.length; i++) nodes[i].textContent = t(nodes[i].getAttribute('data-i18n'));
    var holders = document.querySelectorAll('[data-i18n-placeholder]');
    for (var j = 0; j < holders.length; j++) holders[j].placeholder = t(holders[j].getAttribute('data-i18n-placeholder'));
    document.documentElement.lang = lang;
  }

  // Sends a request; onReply(value, reply) runs when the answer comes.
  function ask(request, onReply) {
    var name = 'orvaneReply' + (++seq);
    window[name] = function (reply) {
      delete window[name];
      var value = null;
      if (reply && typeof reply.data === 'string' && reply.data !== '') {
        try { value = JSON.parse(reply.data); } catch (e) { value = reply.data; }
      }
      if (onReply) onReply(value, reply);
    };
    try {
      window.webkit.messageHandlers.CefViewQuery.postMessage({ request: request, onSuccess: name, nonce: nonce });
    } catch (e) {
      console.log('bridge not available: ' + request);
    }
  }

  // A value safe for a query: the three separators become their full-width forms.
  function clean(value) {
    return String(value === undefined || value === null ? '' : value)
      .replace(/=/g, '\uFF1D').replace(/&/g, '\uFF06').replace(/\?/g, '\uFF1F');
  }

  function hasSeparators(value) { return /[=&?]/.test(String(value)); }

  // path?name=value&... with cleaned values.
  function query(path, params) {
    var items = [];
    for (var k in params) if (Object.prototype.hasOwnProperty.call(params, k)) items.push(k + '=' + clean(params[k]));
    return items.length ? path + '?' + items.join('&') : path;
  }

  // Standard Base64 of the UTF-8 bytes of a text.
  function base64(text) { return btoa(unescape(encodeURIComponent(text))); }

  function show(message) {
    var bar = document.getElementById('notice');
    if (!bar) return;
    bar.textContent = message;
    bar.hidden = false;
    clearTimeout(show.timer);
    show.timer = setTimeout(function () { bar.hidden = true; }, 3000);
  }

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    for (var k in attrs || {}) if (Object.prototype.hasOwnProperty.call(attrs, k)) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // An option with a "key" takes its text from the strings, again at each language.
  function fillSelect(select, options, current) {
    select.innerHTML = '';
    options.forEach(function (o) {
      var opt = el('option', o.key ? { value: o.value, 'data-i18n': o.key } : { value: o.value }, o.key ? t(o.key) : o.text);
      if (String(o.value) === String(current)) opt.selected = true;
      select.appendChild(opt);
    });
  }

  // The native side calls these three.
  window.setLang = function (code) {
    lang = code || 'en';
    translatePage();
    if (window.Orvane.onLanguage) window.Orvane.onLanguage(lang);
  };
  window.showFirmwareUpgrade = function (flag) {
    var badge = document.getElementById('firmware-badge');
    if (badge && String(flag) === '1') badge.hidden = false;
  };
  window.sendStatEvent = function (name, event) {
    // Usage statistics are the native side's: the page only notes the event.
    console.log('stat ' + name + ' ' + JSON.stringify(event || {}));
  };

  window.Orvane = {
    ask: ask, clean: clean, hasSeparators: hasSeparators, query: query, base64: base64, t: t,
    show: show, el: el, fillSelect: fillSelect, translatePage: translatePage,
    language: function () { return lang; }, onLanguage: null
  };
  document.addEventListener('DOMContentLoaded', translatePage);
})();
