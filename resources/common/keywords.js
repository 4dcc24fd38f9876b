// The voice keyword editor: list, add (a web address, or a file or folder chosen in
// the open panel), edit and delete. Used by the settings page and the device pages.
(function () {
  'use strict';
  var O = function () { return window.Orvane; };

  function KeywordEditor(container) {
    this.box = container;
    this.chosen = '';
    this.build();
    this.load();
  }

  KeywordEditor.prototype.build = function () {
    var o = O(), self = this;
    this.box.innerHTML = '';
    this.table = o.el('table');
    this.body = o.el('tbody');
    this.table.appendChild(this.body);
    this.box.appendChild(this.table);
    var form = o.el('div', { 'class': 'row' });
    this.word = o.el('input', { type: 'text', 'data-i18n-placeholder': 'keywords.word' });
    this.kind = o.el('select');
    o.fillSelect(this.kind, [{ value: '2', key: 'keywords.kind.web' }, { value: '1', key: 'keywords.kind.file' }], '2');
    this.address = o.el('input', { type: 'text', 'data-i18n-placeholder': 'keywords.address' });
    this.choose = o.el('button', { 'class': 'plain', 'data-i18n': 'keywords.choose' }, o.t('keywords.choose'));
    this.choose.hidden = true;
    this.add = o.el('button', { 'data-i18n': 'keywords.add' }, o.t('keywords.add'));
    [this.word, this.kind, this.address, this.choose, this.add].forEach(function (e) { form.appendChild(e); });
    this.box.appendChild(form);
    this.kind.addEventListener('change', function () {
      var file = self.kind.value !== '2';
      self.choose.hidden = !file;
      self.address.readOnly = file;
      self.address.value = file ? self.chosen : '';
    });
    // The answer comes only when the user picks something; nothing waits for it.
    this.choose.addEventListener('click', function () {
      o.ask('operation/openDialog', function (value) {
        if (value && value.path) {
          self.chosen = value.path;
          self.address.value = value.path;
        }
      });
    });
    this.add.addEventListener('click', function () { self.submit(); });
    o.translatePage();
  };

  KeywordEditor.prototype.load = function () {
    var o = O(), self = this;
    o.ask('voiceSearch/getKeyWords', function (value) {
      self.body.innerHTML = '';
      var rows = value && Array.isArray(value.array) ? value.array : [];
      rows.forEach(function (row) { self.body.appendChild(self.row(row)); });
      if (!rows.length) {
        var tr = o.el('tr');
        tr.appendChild(o.el('td', { 'class': 'muted', 'data-i18n': 'keywords.none' }, o.t('keywords.none')));
        self.body.appendChild(tr);
      }
    });
  };

  KeywordEditor.prototype.row = function (row) {
    var o = O(), self = this;
    var tr = o.el('tr');
    var word = o.el('input', { type: 'text' });
    word.value = row.keyword || '';
    tr.appendChild(o.el('td')).appendChild(word);
    tr.appendChild(o.el('td', {}, row.keywordTypeDesc || ''));
    tr.appendChild(o.el('td', {}, row.content || ''));
    var actions = o.el('td');
    var save = o.el('button', { 'class': 'plain', 'data-i18n': 'keywords.save' }, o.t('keywords.save'));
    var del = o.el('button', { 'class': 'danger', 'data-i18n': 'keywords.delete' }, o.t('keywords.delete'));
    actions.appendChild(save);
    actions.appendChild(del);
    tr.appendChild(actions);
    save.addEventListener('click', function () {
      // An edit travels in the general form: its values cannot hold the separators.
      if (o.hasSeparators(word.value) || o.hasSeparators(row.content || '')) {
        o.show(o.t('keywords.cannotEdit'));
        return;
      }
      o.ask(o.query('voiceSearch/editKeyWord', { id: row.id, keyword: word.value }), function () { self.load(); });
    });
    // The deletion asks first; a cancelled one is never answered.
    del.addEventListener('click', function () {
      o.ask(o.query('voiceSearch/deleteKeyWord', { id: row.id }), function () { self.load(); });
    });
    return tr;
  };

  KeywordEditor.prototype.submit = function () {
    var o = O(), self = this;
    var word = this.word.value.trim();
    var content = this.address.value.trim();
    if (!word || !content) {
      o.show(o.t('keywords.missing'));
      return;
    }
    var web = this.kind.value === '2';
    // The content comes last and is taken whole, so an address may keep its own query.
    var request = o.query('voiceSearch/addKeyWord', {
      keyword: word, keywordType: web ? '2' : '1', keywordTypeDesc: web ? '网址' : '文件'
    }) + '&content=' + content;
    o.ask(request, function () {
      self.word.value = '';
      self.address.value = '';
      self.chosen = '';
      self.load();
    });
  };

  window.KeywordEditor = KeywordEditor;
})();
