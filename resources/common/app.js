// The common pages, one per route of the address fragment.
(function () {
  'use strict';
  var O = function () { return window.Orvane; };
  var loaded = {};

  function $(id) { return document.getElementById(id); }
  function options(list, textKey, valueKey) {
    return (Array.isArray(list) ? list : []).map(function (x) { return { text: x[textKey], value: x[valueKey] }; });
  }
  function saveSetting(name, value) {
    O().ask(O().query('device/setDeviceSetting', (function () { var p = {}; p[name] = value; return p; })()));
  }

  var pages = {
    '/settings': function () {
      var o = O();
      // Each list keeps the select's current value; the first fill has none, and the
      // stored settings are read after it.
      function fill(id, list, textKey, valueKey) { o.fillSelect($(id), options(list, textKey, valueKey), $(id).value); }
      function lists(then) {
        o.ask('app/appSetting', function (s) {
          if (!s) return;
          o.fillSelect($('ui-language'), options(s.langList, 'langName', 'lang'), s.language);
          if (then) then(s);
        });
        o.ask('app/outputMode', function (modes) { fill('output-mode', modes, 'label', 'value'); if (then) settings(); });
        o.ask('app/langList?type=asr', function (list) { fill('asr-language', list, 'text', 'value'); if (then) settings(); });
        o.ask('app/langList?type=trans', function (list) {
          fill('voice-target', list, 'text', 'value');
          fill('getword-target', list, 'text', 'value');
          fill('ocr-target', list, 'text', 'value');
          if (then) settings();
        });
        o.ask('app/baiduOcrList', function (list) { fill('ocr-language', list, 'text', 'value'); if (then) settings(); });
        o.ask('app/searchEngineList', function (list) { fill('search-engine', list, 'name', 'url'); if (then) settings(); });
      }
      lists(function (s) {
        $('auto-start').checked = !!s.isAutoStart;
        $('area').value = String(s.areaFlag);
        $('version').textContent = s.version;
        $('cache-path').textContent = s.cachePath;
        $('check-update').hidden = false;
      });
      // The option texts are the UI language's: a new language fills the lists again.
      o.onLanguage = function () { lists(null); };
      function settings() {
        o.ask('device/deviceSetting', function (s) {
          if (!s) return;
          $('output-mode').value = String(s.asr_typingOutputMode);
          $('asr-language').value = s.asr_languageAndAccent;
          $('asr-ptt').checked = !!s.asr_enablePtt;
          $('voice-target').value = s.translation_toLanguage;
          $('search-engine').value = s.search_engine;
          $('getword').checked = !!s.getword_enable;
          $('getword-target').value = s.getword_tranToLanguage;
          $('ocr-language').value = s.snapshot_ocrLanguage;
          $('ocr-target').value = s.snapshot_tranToLanguage;
          $('dialog-mode').checked = !!s.translation_dialogMode;
        });
      }
      $('ui-language').onchange = function () { o.ask(o.query('app/setAppSetting', { lang: this.value })); };
      $('auto-start').onchange = function () { o.ask(o.query('app/setAppSetting', { autoStart: this.checked ? 'true' : 'false' })); };
      $('area').onchange = function () { o.ask(o.query('app/setAppSetting', { areaFlag: this.value })); };
      $('clean-cache').onclick = function () { o.ask(o.query('app/setAppSetting', { cleanCache: 'true' })); };
      $('check-update').onclick = function () { o.ask('operation/checkUpdate'); };
      $('output-mode').onchange = function () { saveSetting('asr_typingOutputMode', this.value); };
      $('asr-language').onchange = function () { saveSetting('asr_languageAndAccent', this.value); };
      $('asr-ptt').onchange = function () { saveSetting('asr_enablePtt', this.checked ? '1' : '0'); };
      $('voice-target').onchange = function () { saveSetting('translation_toLanguage', this.value); };
      // The engine address holds "?" and "=": it travels as Base64, alone, so its "=" stay.
      $('search-engine').onchange = function () { o.ask('device/setDeviceSetting?search_engine=' + o.base64(this.value)); };
      $('getword').onchange = function () { saveSetting('getword_enable', this.checked ? '1' : '0'); };
      $('getword-target').onchange = function () { saveSetting('getword_tranToLanguage', this.value); };
      $('ocr-language').onchange = function () { saveSetting('snapshot_ocrLanguage', this.value); };
      $('ocr-target').onchange = function () { saveSetting('snapshot_tranToLanguage', this.value); };
      $('dialog-mode').onchange = function () { saveSetting('translation_dialogMode', this.checked ? '1' : '0'); };
      if (!loaded.keywords) loaded.keywords = new window.KeywordEditor($('keywords'));
    },

    '/service': function () {
      var o = O();
      o.ask('app/qrCode', function (v) { if (v && v.qrCode) $('service-image').src = 'data:image/png;base64,' + v.qrCode.replace(/\s/g, ''); });
      o.ask('device/productInfo', function (v) {
        var link = $('manual-link');
        if (v && v.userManual) { link.href = v.userManual; link.hidden = false; } else { link.hidden = true; }
      });
      o.ask('device/serialNum', function (v) {
        if (!v) return;
        $('serial').textContent = v.serialNum === '(null)' ? o.t('service.unknown') : v.serialNum;
        $('firmware').textContent = v.firmwareVer || o.t('service.unknown');
      });
      $('one-key').onclick = function () {
        o.ask('operation/oneKeyDetect', function (v) {
          var code = v ? v.deviceError : -1;
          var text = { 0: 'service.check.ok', 1: 'service.check.network', 6: 'service.check.noMic', 7: 'service.check.micDenied', 9: 'service.check.accessibility' }[code];
          $('one-key-result').textContent = o.t(text || 'service.check.failed');
          $('one-key-result').className = code === 0 ? 'ok' : 'bad';
        });
      };
      $('export-logs').onclick = function () { o.ask('app/exportLogs'); };
      $('open-documents').onclick = function () { o.ask('operation/openPath'); };
    },

    '/feedback': function () {
      var o = O();
      $('fb-send').onclick = function () {
        var content = $('fb-content').value.trim();
        if (!content) { o.show(o.t('feedback.empty')); return; }
        o.ask(o.query('app/sendEmail', {
          contact: $('fb-contact').value, phoneNum: $('fb-phone').value, content: content,
          withLog: $('fb-log').checked ? 'true' : 'false'
        }));
        o.show(o.t('feedback.sending'));
      };
    },

    '/favorites': function () {
      var o = O();
      var tabs = [];
      o.ask('operation/aiPageList', function (list) {
        tabs = Array.isArray(list) ? list : [];
        var body = $('tab-list');
        body.innerHTML = '';
        tabs.forEach(function (tab, i) {
          var tr = o.el('tr');
          var box = o.el('input', { type: 'checkbox', id: 'tab' + i });
          box.checked = String(tab.isShow) !== '0';
          box.onchange = function () { tab.isShow = box.checked ? '1' : '0'; };
          tr.appendChild(o.el('td')).appendChild(box);
          tr.appendChild(o.el('td')).appendChild(o.el('label', { 'for': 'tab' + i }, tab.tabName || tab.name || ''));
          body.appendChild(tr);
        });
        if (!tabs.length) body.appendChild(o.el('tr')).appendChild(o.el('td', { 'class': 'muted' }, o.t('favorites.none')));
      });
      // The list travels alone as Base64 JSON, its "=" kept.
      $('tabs-save').onclick = function () { o.ask('operation/setAiPageList?list=' + o.base64(JSON.stringify(tabs))); };
    },

    '/permission': function () {
      var o = O();
      var names = [['isOpenBle', 'permission.bluetooth'], ['isOpenMic', 'permission.microphone'], ['isOpenSpe', 'permission.speech'],
                   ['isOpenAcc', 'permission.accessibility'], ['isOpenSen', 'permission.screen']];
      function refresh() {
        o.ask('app/systemAuthority', function (s) {
          var body = $('permission-list');
          body.innerHTML = '';
          names.forEach(function (n) {
            var tr = o.el('tr');
            tr.appendChild(o.el('td', {}, o.t(n[1])));
            var on = s && s[n[0]];
            tr.appendChild(o.el('td', { 'class': on ? 'ok' : 'bad' }, o.t(on ? 'permission.granted' : 'permission.missing')));
            var open = o.el('button', { 'class': 'plain' }, o.t('permission.open'));
            open.onclick = function () { o.ask('app/setSystemAuthority?' + n[0] + '=1'); };
            tr.appendChild(o.el('td')).appendChild(open);
            body.appendChild(tr);
          });
        });
      }
      refresh();
      $('permission-refresh').onclick = refresh;
      $('mouse-settings').onclick = function () { o.ask('app/openMouseSettings'); };
    },

    '/privacy': function () {
      var o = O();
      o.ask('device/getPrivateEnableStatus', function (v) { if (v && v.privateUrl) $('privacy-link').href = v.privateUrl; });
      $('privacy-accept').onclick = function () { o.ask('device/setPrivateEnableStatus?privateStatus=1'); };
    },

    '/noDevice': function () {
      $('search-device').onclick = function () { O().ask('operation/btnSearchDevice'); };
    }
  };

  function route() {
    var name = (location.hash || '').replace(/^#/, '') || '/settings';
    var sections = document.querySelectorAll('section[data-route]');
    for (var i = 0; i < sections.length; i++) sections[i].classList.toggle('active', sections[i].getAttribute('data-route') === name);
    if (pages[name]) pages[name]();
  }

  window.addEventListener('hashchange', route);
  document.addEventListener('DOMContentLoaded', route);
})();
