// The device page: product picture, DPI and the open-address switch (sent to the
// mouse), the functions of the four keys, the M key's address, search engine and
// file. Both device page folders use it.
(function () {
  'use strict';
  var O = function () { return window.Orvane; };
  function $(id) { return document.getElementById(id); }

  var FUNCTIONS = [
    [-1, 'fn.screenRegion'], [7, 'fn.voiceTyping'], [23, 'fn.voiceTypingReturn'], [8, 'fn.translationTyping'],
    [16, 'fn.voiceSearch'], [9, 'fn.screenTranslation'], [11, 'fn.return'], [12, 'fn.delete'],
    [17, 'fn.homePage'], [18, 'fn.switchWindow'], [19, 'fn.openAddress'], [21, 'fn.openApp'],
    [24, 'fn.lockScreen'], [25, 'fn.closeHome'], [27, 'fn.calculator'], [31, 'fn.terminal'], [33, 'fn.openFile']
  ];
  // Select id, the key the settings read gives, the parameter the save reads.
  var KEYS = [
    ['voice-short', 'voiceKeyShort_function', 'voiceKeyShort_function'],
    ['voice-long', 'voiceKeyLong_function', 'voiceKeyLong_function'],
    ['ai-short', 'aiKeyShort_function', 'aiKeyShort_function'],
    ['ai-long', 'aiKeyLong_function', 'aiKeyLong_function'],
    ['tr-short', 'trKeyShort_function', 'trKeyShort_function'],
    ['tr-long', 'trKeyLong_funtion', 'trKeyLong_function'],
    ['m-short', 'mKeyShort_function', 'mKeyShort_function'],
    ['m-long', 'mKeyLong_function', 'mKeyLong_function']
  ];

  // The page body both device pages share.
  var BODY = [
    '<div class="row"><img id="device-image" class="device-image" alt=""><img id="brand-image" class="device-image" alt=""></div>',
    '<p id="product-desc" class="muted"></p>',
    '<div class="row"><label data-i18n="device.connection">Connection</label><span id="link"></span><label data-i18n="device.battery">Battery</label><span id="battery"></span></div>',
    '<div class="row"><label data-i18n="service.serial">Serial number</label><span id="serial"></span></div>',
    '<h2 data-i18n="device.pointer">Pointer</h2>',
    '<div class="row"><label for="dpi" data-i18n="device.dpi">DPI</label><select id="dpi"></select></div>',
    '<div class="row"><label for="open-url" data-i18n="device.openUrl">Long press opens the address</label><input type="checkbox" id="open-url"></div>',
    '<h2 data-i18n="device.keys">Keys</h2>',
    '<div class="row"><label for="voice-short" data-i18n="device.voiceShort">Voice key, short press</label><select id="voice-short"></select></div>',
    '<div class="row"><label for="voice-long" data-i18n="device.voiceLong">Voice key, long press</label><select id="voice-long"></select></div>',
    '<div class="row"><label for="ai-short" data-i18n="device.aiShort">AI key, short press</label><select id="ai-short"></select></div>',
    '<div class="row"><label for="ai-long" data-i18n="device.aiLong">AI key, long press</label><select id="ai-long"></select></div>',
    '<div class="row"><label for="tr-short" data-i18n="device.trShort">Translate key, short press</label><select id="tr-short"></select></div>',
    '<div class="row"><label for="tr-long" data-i18n="device.trLong">Translate key, long press</label><select id="tr-long"></select></div>',
    '<div class="row"><label for="m-short" data-i18n="device.mShort">M key, short press</label><select id="m-short"></select></div>',
    '<div class="row"><label for="m-long" data-i18n="device.mLong">M key, long press</label><select id="m-long"></select></div>',
    '<div class="row"><label for="m-url" data-i18n="device.mUrl">Address the M key opens</label><input type="text" id="m-url"></div>',
    '<div class="row"><label for="m-engine" data-i18n="device.mEngine">Search engine of the M key</label><select id="m-engine"></select></div>',
    '<div class="row"><label data-i18n="device.mFile">File the M key opens</label><span id="m-file" class="muted"></span><button class="plain" id="m-file-choose" data-i18n="keywords.choose">Choose…</button></div>',
    '<div class="row"><button class="plain" id="one-key" data-i18n="service.check">Check this computer</button><span id="one-key-result"></span></div>',
    '<h2 data-i18n="keywords.title">Voice keywords</h2>',
    '<div id="keywords"></div>'
  ].join('\n');

  function functionOptions() {
    return FUNCTIONS.map(function (f) { return { value: f[0], text: O().t(f[1]) }; });
  }

  function load() {
    var o = O();
    o.ask('device/productInfo', function (p) {
      if (!p) return;
      $('product-desc').textContent = p.productDesc1 || '';
    });
    o.ask('device/getImage?imageListName=device.png,brand.png', function (v) {
      (v && Array.isArray(v.imageArray) ? v.imageArray : []).forEach(function (img) {
        var target = img.imageName === 'device.png' ? $('device-image') : $('brand-image');
        if (target && img.imageData) target.src = 'data:image/png;base64,' + img.imageData.replace(/\s/g, '');
      });
    });
    o.ask('device/mouse/dpiConfig', function (labels) {
      o.fillSelect($('dpi'), (Array.isArray(labels) ? labels : []).map(function (l) { return { value: l, text: l }; }));
      o.ask('device/mouse/hardwareSetting', function (h) {
        if (!h) return;
        $('dpi').value = h.dpi;
        $('open-url').checked = !!h.enableOpenUrl;
        $('battery').textContent = h.battery + ' %';
        $('link').setAttribute('data-i18n', h.isBlueTooth ? 'device.ble' : 'device.usb');
        $('link').textContent = o.t(h.isBlueTooth ? 'device.ble' : 'device.usb');
      });
    });
    engines(settings);
    o.ask('device/serialNum', function (v) {
      if (v) $('serial').textContent = v.serialNum === '(null)' ? o.t('service.unknown') : v.serialNum;
    });
  }

  // The engine names are the UI language's; a refill keeps the chosen engine.
  function engines(then) {
    O().ask('app/mkeySearchEngineList', function (list) {
      var select = $('m-engine');
      O().fillSelect(select, (Array.isArray(list) ? list : []).map(function (e) { return { value: e.url, text: e.name }; }),
                     select.value);
      if (then) then();
    });
  }

  function settings() {
    var o = O();
    o.ask('device/deviceSetting', function (s) {
      if (!s) return;
      KEYS.forEach(function (k) { o.fillSelect($(k[0]), functionOptions(), s[k[1]]); });
      $('m-url').value = s.mKey_url || '';
      $('m-engine').value = s.mKey_searchEngine;
      $('m-file').textContent = s.fileLocation || o.t('device.noFile');
    });
  }

  function wire() {
    var o = O();
    $('dpi').onchange = function () { o.ask(o.query('device/mouse/setHardwareSetting', { dpi: this.value })); };
    $('open-url').onchange = function () {
      o.ask(o.query('device/mouse/setHardwareSetting', { enableOpenUrl: this.checked ? '1' : '0' }));
    };
    KEYS.forEach(function (k) {
      $(k[0]).onchange = function () { var p = {}; p[k[2]] = this.value; o.ask(o.query('device/setDeviceSetting', p)); };
    });
    $('m-url').onchange = function () {
      if (o.hasSeparators(this.value)) { o.show(o.t('device.addressSeparators')); return; }
      o.ask(o.query('device/setDeviceSetting', { mKey_url: this.value }));
    };
    // The engine travels alone as Base64, which the bridge decodes.
    $('m-engine').onchange = function () { o.ask('device/setDeviceSetting?mKey_searchEngine=' + o.base64(this.value)); };
    // Answered only when a file is chosen; nothing waits for it.
    $('m-file-choose').onclick = function () {
      o.ask('device/setDeviceSetting?fileLocation=undefined', function (v) { if (v && v.path) $('m-file').textContent = v.path; });
    };
    $('one-key').onclick = function () {
      o.ask('operation/oneKeyDetect', function (v) {
        $('one-key-result').textContent = o.t(v && v.deviceError === 0 ? 'service.check.ok' : 'service.check.failed');
      });
    };
    var badge = $('firmware-badge');
    if (badge) badge.onclick = function () { o.ask('operation/upgradeFirmware'); };
  }

  document.addEventListener('DOMContentLoaded', function () {
    $('device-body').innerHTML = BODY;
    O().translatePage();
    wire();
    load();
    if (window.KeywordEditor && $('keywords')) new window.KeywordEditor($('keywords'));
    O().onLanguage = function () { settings(); engines(null); };
  });
})();
