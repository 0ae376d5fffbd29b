// The transcript's page interface, shared by every style (a style's own main.js may add
// window.transcriptStyle.messageAdded(element, previous)). The application queues calls and
// asks the page to pull them; each call is a method name and a JSON value. Everything that a
// peer or a room sent is set as text, except message bodies and the verification form, which are
// rebuilt from the markup through allow-lists. Clicks never navigate the page: links go to the
// browser, forms and notifier buttons to the application, all through the bridge.
(function () {
  'use strict';
  const host = window.transcriptHost;
  const discussion = window.discussion;
  const $ = function (id) { return document.getElementById(id); };

  // Elements of message markup and the attributes each keeps.
  const messageElements = {
    B: [], I: [], U: [], S: [], EM: [], STRONG: [], SMALL: [], BIG: [], SUB: [], SUP: [], BR: [], P: [], DIV: [],
    SPAN: [], FONT: ['color', 'face', 'size'], A: ['href', 'title'], IMG: ['src', 'alt', 'title', 'width', 'height']
  };
  // The verification form's elements.
  const formElements = {
    FORM: ['action', 'id', 'method', 'accept-charset'], IMG: ['class', 'src'],
    INPUT: ['type', 'name', 'id', 'value', 'autocomplete'], BR: [], DIV: [], SPAN: []
  };
  const droppedWhole = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'IFRAME', 'OBJECT', 'EMBED', 'NOSCRIPT', 'TITLE', 'HEAD',
                                'SVG', 'MATH', 'LINK', 'META', 'BASE', 'FRAME', 'FRAMESET', 'APPLET']);
  const styleProperties = ['color', 'background-color', 'font-family', 'font-size', 'font-weight', 'font-style', 'text-decoration'];
  const linkSchemes = ['http:', 'https:', 'mailto:'];
  const pictureSchemes = ['http:', 'https:', 'x-orvaneicon:', 'x-prlstyle:'];
  const inputTypes = ['hidden', 'text', 'submit'];
  const deepest = 64;

  function safeURL(value, schemes) {
    try {
      const url = new URL(value);
      return schemes.indexOf(url.protocol) >= 0 ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  function copyAttributes(from, to, names) {
    for (const name of names) {
      if (!from.hasAttribute(name)) continue;
      let value = from.getAttribute(name);
      if (name === 'href' || name === 'src' || name === 'action') {
        value = safeURL(value, name === 'href' ? linkSchemes : name === 'src' ? pictureSchemes : ['http:', 'https:']);
        if (value === null) continue;
      }
      if (name === 'type' && inputTypes.indexOf(value.toLowerCase()) < 0) continue;
      to.setAttribute(name, value);
    }
    // The style attribute is read as text (the page's policy keeps it from applying) and only
    // the allowed properties are set, through the object model.
    for (const declaration of String(from.getAttribute('style') || '').split(';')) {
      const colon = declaration.indexOf(':');
      const property = declaration.slice(0, colon).trim().toLowerCase();
      const value = declaration.slice(colon + 1).trim();
      if (colon > 0 && styleProperties.indexOf(property) >= 0 && value && !/url\s*\(|expression|image|\\|[<>]/i.test(value))
        to.style.setProperty(property, value);
    }
  }

  function rebuild(from, to, allowed, depth) {
    for (const node of Array.from(from.childNodes)) {
      if (node.nodeType === Node.TEXT_NODE) {
        to.appendChild(document.createTextNode(node.data));
      } else if (node.nodeType === Node.ELEMENT_NODE) {
        const tag = node.tagName.toUpperCase();
        if (droppedWhole.has(tag)) continue;
        if (depth >= deepest) {
          to.appendChild(document.createTextNode(node.textContent));
        } else if (allowed[tag]) {
          const element = document.createElement(tag.toLowerCase());
          copyAttributes(node, element, allowed[tag]);
          rebuild(node, element, allowed, depth + 1);
          to.appendChild(element);
        } else {
          rebuild(node, to, allowed, depth + 1);
        }
      }
    }
  }

  // The markup parsed into an inert document (nothing there runs or loads) and rebuilt here.
  function sanitized(html, allowed) {
    const fragment = document.createDocumentFragment();
    const parsed = new DOMParser().parseFromString('<!DOCTYPE html><html><body>' + String(html || ''), 'text/html');
    rebuild(parsed.body, fragment, allowed, 0);
    return fragment;
  }

  // Text with its line feeds as line breaks.
  function setText(element, text) {
    element.textContent = '';
    String(text || '').split('\n').forEach(function (line, index) {
      if (index > 0) element.appendChild(document.createElement('br'));
      element.appendChild(document.createTextNode(line));
    });
    return element;
  }

  function make(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) setText(element, text);
    return element;
  }

  function picture(className, address) {
    const image = make('img', className);
    const url = safeURL(address, pictureSchemes);
    if (url) image.src = url;
    image.alt = '';
    return image;
  }

  const state = { messages: 0, participants: new Map() };

  function nearBottom() {
    return window.innerHeight + window.scrollY >= document.body.scrollHeight - 40;
  }

  function append(element) {
    const list = $('transcript');
    const follow = nearBottom();
    const previous = list.lastElementChild;
    list.appendChild(element);
    const style = window.transcriptStyle;
    if (style && typeof style.messageAdded === 'function') {
      try { style.messageAdded(element, previous); } catch (e) { /* the style's own fault */ }
    }
    if (follow) window.scrollTo(0, document.body.scrollHeight);
  }

  function messageElement(m) {
    const sender = m.sender || {};
    const element = make('div', 'message ' + (m.source === 2 ? 'incoming' : m.source === 0 ? 'system' : 'outgoing'));
    element.dataset.id = String(m.id);
    element.dataset.sender = String(sender.key || '');
    element.dataset.source = String(m.source);
    element.appendChild(picture('picture', sender.picture));
    element.appendChild(make('span', 'time', m.time));
    element.appendChild(make('span', 'sender', sender.name));
    const body = make('div', 'body');
    if (m.html) body.appendChild(sanitized(m.html, messageElements));
    else setText(body, m.text);
    element.appendChild(body);
    return element;
  }

  function noticeElement(n) {
    const element = make('div', 'notice');
    element.appendChild(picture('icon', n.icon));
    element.appendChild(make('span', 'time', n.time));
    element.appendChild(make('span', 'title', n.title));
    if (n.message) element.appendChild(make('div', 'body', n.message));
    return element;
  }

  const handlers = ['handleInlinePromptByPerformingDefaultActionForNotifier',
                    'handleInlinePromptByPerformingAlternateActionForNotifier',
                    'handleInlinePromptByPerformingExtraActionForNotifier'];

  function barElement(b) {
    const element = make('div', 'bar');
    element.id = 'bar-' + Number(b.id);
    element.dataset.family = String(b.family || '');
    element.appendChild(picture('icon', b.icon));
    const content = make('div', 'content');
    content.appendChild(make('div', 'title', b.title));
    if (b.message) content.appendChild(make('div', 'text', b.message));
    if (b.additional) content.appendChild(make('div', 'text', b.additional));
    if (b.form) content.appendChild(sanitized(b.form, formElements));
    for (const button of b.buttons || []) {
      const control = make('button', 'action', button.text);
      control.type = 'button';
      control.dataset.which = String(button.which);
      content.appendChild(control);
    }
    element.appendChild(content);
    return element;
  }

  function participantElement(p) {
    const element = make('div', 'participant');
    element.dataset.key = String(p.key || '');
    element.appendChild(picture('picture', p.picture));
    element.appendChild(make('span', 'name', p.name));
    return element;
  }

  const calls = {
    reset: function (kind) {
      ['transcript', 'bars', 'participants'].forEach(function (id) { $(id).textContent = ''; });
      setText($('topic'), '');
      $('topic').hidden = true;
      $('participants').hidden = !(kind && (kind.conference || kind.chat));
      document.body.classList.toggle('conference', !!(kind && kind.conference));
      document.body.classList.toggle('chat', !!(kind && kind.chat));
      state.messages = 0;
      state.participants.clear();
    },
    addEntry: function (entry) {
      if (entry.kind === 'message') {
        append(messageElement(entry));
        state.messages += 1;
      } else {
        append(noticeElement(entry));
      }
    },
    loadParticipants: function (list) {
      $('participants').textContent = '';
      state.participants.clear();
      for (const p of list || []) calls.updateParticipant(p);
    },
    updateParticipant: function (p) {
      const element = participantElement(p);
      const old = state.participants.get(element.dataset.key);
      if (old) old.replaceWith(element); else $('participants').appendChild(element);
      state.participants.set(element.dataset.key, element);
    },
    removeParticipant: function (key) {
      const old = state.participants.get(String(key));
      if (old) old.remove();
      state.participants.delete(String(key));
    },
    setTopic: function (topic) {
      setText($('topic'), topic);
      $('topic').hidden = !topic;
    },
    addNotifier: function (b) { $('bars').appendChild(barElement(b)); },
    updateNotifier: function (b) {
      const old = $('bar-' + Number(b.id));
      if (old) old.replaceWith(barElement(b)); else calls.addNotifier(b);
    },
    removeNotifier: function (id) {
      const old = $('bar-' + Number(id));
      if (old) old.remove();
    },
    displayTimeStamps: function (on) { document.body.classList.toggle('timestamps', !!on); },
    displayUserImages: function (on) { document.body.classList.toggle('no-pictures', !on); },
    displayFriendIsTyping: function (text) {
      setText($('typing'), text);
      $('typing').hidden = !text;
    },
    scrollPageUp: function () { window.scrollBy(0, -window.innerHeight * 0.9); },
    scrollPageDown: function () { window.scrollBy(0, window.innerHeight * 0.9); }
  };

  let pulling = false;
  let again = false;
  function pull() {
    if (pulling) { again = true; return; }
    pulling = true;
    host.takeCalls().then(function (list) {
      for (const call of list || []) {
        const handler = Object.prototype.hasOwnProperty.call(calls, call.method) ? calls[call.method] : null;
        if (handler) {
          try { handler(call.argument); } catch (e) { /* one bad call does not stop the rest */ }
        }
      }
      return host.didApply(state.messages);
    }).finally(function () {
      pulling = false;
      if (again) { again = false; pull(); }
    });
  }
  Object.defineProperty(window, 'transcript', { value: Object.freeze({ pull: pull }) });

  document.addEventListener('click', function (event) {
    const button = event.target.closest && event.target.closest('.bar button.action');
    if (button) {
      event.preventDefault();
      const bar = button.closest('.bar');
      const handler = handlers[Number(button.dataset.which)];
      if (bar && handler) discussion[handler](Number(bar.id.slice(4)));
      return;
    }
    const link = event.target.closest && event.target.closest('a');
    if (link) {
      event.preventDefault();
      if (link.href) host.openLink(link.href);
    }
  }, true);

  document.addEventListener('submit', function (event) {
    event.preventDefault();
    const form = event.target;
    const fields = [];
    new FormData(form).forEach(function (value, name) { fields.push([String(name), String(value)]); });
    host.submitForm(form.getAttribute('action') || '', fields);
  }, true);

  document.addEventListener('dragstart', function (event) {
    const image = event.target;
    if (image && image.tagName === 'IMG' && /^x-orvaneicon:/i.test(image.src)) {
      event.preventDefault();
      host.dragPicture(image.src);
    }
  }, true);

  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', function () { host.pageReady(); });
  else
    host.pageReady();
})();
