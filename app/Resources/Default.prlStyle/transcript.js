// The transcript's page interface, shared by every style (a style's own main.js may add
// window.transcriptStyle.messageAdded(element, previous)). The application queues calls and
// asks the page to pull them (the first batch answers the page's ready report); each call is a
// method name and a JSON value. Everything that a peer or a room sent is set as text, except
// message bodies and the verification form, which are rebuilt from the markup through
// allow-lists. Clicks never navigate the page: links go to the browser, forms and notifier
// buttons to the application, all through the bridge.
(function () {
  'use strict';
  const host = window.transcriptHost;
  const discussion = window.discussion;
  const $ = function (id) { return document.getElementById(id); };

  // Elements of message markup and the attributes each keeps; its pictures are the
  // application's own (smileys, icons), never a peer's choice of web address.
  const messageMarkup = { pictures: ['x-orvaneicon:', 'x-prlstyle:'], elements: {
    B: [], I: [], U: [], S: [], EM: [], STRONG: [], SMALL: [], BIG: [], SUB: [], SUP: [], BR: [], P: [], DIV: [],
    SPAN: [], FONT: ['color', 'face', 'size'], A: ['href', 'title'], IMG: ['src', 'alt', 'title', 'width', 'height']
  } };
  // The verification form's elements; its picture is the verification server's.
  const formMarkup = { pictures: ['http:', 'https:'], elements: {
    FORM: ['action', 'id', 'method', 'accept-charset'], IMG: ['class', 'src'],
    INPUT: ['type', 'name', 'id', 'value', 'autocomplete'], BR: [], DIV: [], SPAN: []
  } };
  const droppedWhole = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'IFRAME', 'OBJECT', 'EMBED', 'NOSCRIPT', 'TITLE', 'HEAD',
                                'SVG', 'MATH', 'LINK', 'META', 'BASE', 'FRAME', 'FRAMESET', 'APPLET']);
  const styleProperties = ['color', 'background-color', 'font-family', 'font-size', 'font-weight', 'font-style', 'text-decoration'];
  const linkSchemes = ['http:', 'https:', 'mailto:'];
  // Pictures the application names (participants, notifier icons, chat members' avatars).
  const pictureSchemes = ['http:', 'https:', 'x-orvaneicon:', 'x-prlstyle:'];
  const inputTypes = ['hidden', 'text', 'submit'];
  const formSchemes = ['http:', 'https:'];
  const deepest = 64;

  function safeURL(value, schemes) {
    try {
      const url = new URL(value);
      return schemes.indexOf(url.protocol) >= 0 ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  // New lines are built in a document without a window, where nothing runs or loads, and join
  // the page a batch at a time: one move into the page instead of one per node.
  const inert = document.implementation.createHTMLDocument('');

  // A style attribute that the parser reads as one trips the page's policy, even in the inert
  // document: it is refused, and the refusal reported. So the markup's style attributes are
  // renamed before it is parsed (the tags' attributes read as the parser reads them: a name, then
  // perhaps a value, bare or quoted) and cleanAttributes reads them back as text.
  const tagPattern = /(<[a-zA-Z][^\s\/>]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/g;
  const attributePattern = /([\s\/])([^\s"'>\/=]+)(\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]*))?/g;
  const styleAttribute = 'data-prl-style';
  function withStylesRenamed(html) {
    return html.replace(tagPattern, function (tag, name, attributes) {
      return name + attributes.replace(attributePattern, function (attribute, before, attributeName, value) {
        return before + (attributeName.toLowerCase() === 'style' ? styleAttribute : attributeName) + (value || '');
      }) + '>';
    });
  }

  // Keeps the element's allowed attributes with safe values; the style attribute is read as
  // text and only its allowed properties are set, through the object model, which the page's
  // policy allows.
  function cleanAttributes(element, names, pictures) {
    const style = element.getAttribute(styleAttribute);
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name;
      let keep = names.indexOf(name) >= 0;
      if (keep && (name === 'href' || name === 'src' || name === 'action')) {
        const url = safeURL(attribute.value, name === 'href' ? linkSchemes : name === 'src' ? pictures : formSchemes);
        keep = url !== null;
        if (keep) attribute.value = url;
      }
      if (keep && name === 'type') keep = inputTypes.indexOf(attribute.value.toLowerCase()) >= 0;
      if (!keep) element.removeAttribute(name);
    }
    if (!style) return;
    for (const declaration of style.split(';')) {
      const colon = declaration.indexOf(':');
      const property = declaration.slice(0, colon).trim().toLowerCase();
      const value = declaration.slice(colon + 1).trim();
      if (colon > 0 && styleProperties.indexOf(property) >= 0 && value && !/url\s*\(|expression|image|\\|[<>]/i.test(value))
        element.style.setProperty(property, value);
    }
  }

  // Cleans the parsed markup where it lies: elements outside the allow-list give way to their
  // content (or go whole), comments go, allowed ones keep only safe attributes.
  function clean(parent, markup, depth) {
    let node = parent.firstChild;
    while (node) {
      const next = node.nextSibling;
      if (node.nodeType === Node.ELEMENT_NODE) {
        const tag = node.tagName.toUpperCase();
        if (droppedWhole.has(tag)) {
          node.remove();
        } else if (depth >= deepest) {
          node.replaceWith(node.textContent);
        } else if (markup.elements[tag] && node.namespaceURI === 'http://www.w3.org/1999/xhtml') {
          if (node.hasAttributes()) cleanAttributes(node, markup.elements[tag], markup.pictures);
          clean(node, markup, depth + 1);
        } else {
          const first = node.firstChild;
          node.replaceWith(...Array.from(node.childNodes));
          if (first) { node = first; continue; }
        }
      } else if (node.nodeType !== Node.TEXT_NODE) {
        node.remove();
      }
      node = next;
    }
  }

  function needsParsing(text) { return /[<&]/.test(text); }
  function parsable(text) { return /style/i.test(text) ? withStylesRenamed(text) : text; }

  // The markup parsed into the inert document and cleaned there.
  function sanitized(html, markup) {
    const fragment = inert.createDocumentFragment();
    const text = String(html || '');
    if (!needsParsing(text)) {
      fragment.appendChild(inert.createTextNode(text));
      return fragment;
    }
    const holder = inert.createElement('div');
    holder.innerHTML = parsable(text);
    clean(holder, markup, 0);
    fragment.append(...Array.from(holder.childNodes));
    return fragment;
  }

  // Many messages' markup parsed at once, each in a template of its own: a template's end clears
  // what its content left open, so no message's formatting reaches the next. Markup that names a
  // template could end its own early or open another, so a batch with such a message, or one whose
  // parse did not give one template per message (markup that swallowed a template's tag), is left
  // to be parsed message by message (null). Otherwise the cleaned content of each text, in order
  // (null for the texts that need no parsing).
  function sanitizedTogether(texts, markup) {
    const parsing = texts.filter(needsParsing);
    if (parsing.length < 2 || parsing.some(function (text) { return /template/i.test(text); }))
      return null;
    const holder = inert.createElement('div');
    holder.innerHTML = parsing.map(function (text) { return '<template>' + parsable(text) + '</template>'; }).join('');
    const parts = Array.from(holder.childNodes);
    if (parts.length !== parsing.length || parts.some(function (part) { return part.nodeName !== 'TEMPLATE'; }))
      return null;
    let next = 0;
    return texts.map(function (text) {
      if (!needsParsing(text)) return null;
      const content = parts[next++].content;
      clean(content, markup, 0);
      return content;
    });
  }

  // The bodies of a batch's messages, parsed together before the batch is applied.
  const preparedBodies = new WeakMap();
  function prepareBodies(list) {
    const messages = list.filter(function (call) {
      const entry = call && call.method === 'addEntry' ? call.argument : null;
      return entry && entry.kind === 'message' && entry.html;
    }).map(function (call) { return call.argument; });
    const bodies = sanitizedTogether(messages.map(function (m) { return String(m.html); }), messageMarkup);
    if (bodies)
      messages.forEach(function (m, index) { if (bodies[index]) preparedBodies.set(m, bodies[index]); });
  }

  // Text with its line feeds as line breaks.
  function setText(element, text) {
    const value = String(text === undefined || text === null ? '' : text);
    if (value.indexOf('\n') < 0) {
      element.textContent = value;
      return element;
    }
    element.textContent = '';
    value.split('\n').forEach(function (line, index) {
      if (index > 0) element.appendChild(inert.createElement('br'));
      element.appendChild(inert.createTextNode(line));
    });
    return element;
  }

  function make(tag, className, text) {
    const element = inert.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) setText(element, text);
    return element;
  }

  const checkedPictures = new Map();
  function showPicture(image, address) {
    const key = String(address || '');
    if (!checkedPictures.has(key)) checkedPictures.set(key, safeURL(key, pictureSchemes));
    const url = checkedPictures.get(key);
    if (url) image.src = url;
    image.alt = '';
    return image;
  }
  function picture(className, address) { return showPicture(make('img', className), address); }

  const state = { messages: 0, participants: new Map() };

  function nearBottom() {
    return window.innerHeight + window.scrollY >= document.body.scrollHeight - 40;
  }

  // A batch's lines gather in a fragment that joins the page once; layout is read once a batch
  // (before it), never once a line.
  let pending = null;
  function append(element) {
    if (!pending) pending = inert.createDocumentFragment();
    const previous = pending.lastElementChild || $('transcript').lastElementChild;
    pending.appendChild(element);
    const style = window.transcriptStyle;
    if (style && typeof style.messageAdded === 'function') {
      try { style.messageAdded(element, previous); } catch (e) { /* the style's own fault */ }
    }
  }

  // A message's frame, copied for each message (one copy costs less than building its parts).
  // A body of text the user wrote takes the direction of its own first strong letter, so that a
  // Hebrew or Arabic line reads right to left in a left-to-right page; names and times keep the page's.
  function textBody(text) {
    const body = make('div', 'body', text);
    body.dir = 'auto';
    return body;
  }

  const messageFrame = make('div', 'message');
  messageFrame.append(make('img', 'picture'), make('span', 'time'), make('span', 'sender'), textBody());

  function messageElement(m) {
    const sender = m.sender || {};
    const element = messageFrame.cloneNode(true);
    element.className = 'message ' + (m.source === 2 ? 'incoming' : m.source === 0 ? 'system' : 'outgoing');
    element.setAttribute('data-id', String(m.id));
    element.setAttribute('data-sender', String(sender.key || ''));
    element.setAttribute('data-source', String(m.source));
    const image = element.firstChild;
    const time = image.nextSibling;
    const name = time.nextSibling;
    const body = name.nextSibling;
    showPicture(image, sender.picture);
    setText(time, m.time);
    setText(name, sender.name);
    const prepared = preparedBodies.get(m);
    if (prepared) body.appendChild(prepared);
    else if (m.html) body.appendChild(sanitized(m.html, messageMarkup));
    else setText(body, m.text);
    return element;
  }

  function noticeElement(n) {
    const element = make('div', 'notice');
    element.appendChild(picture('icon', n.icon));
    element.appendChild(make('span', 'time', n.time));
    element.appendChild(make('span', 'title', n.title));
    if (n.message) element.appendChild(textBody(n.message));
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
    if (b.form) content.appendChild(sanitized(b.form, formMarkup));
    for (const button of b.buttons || []) {
      const control = make('button', 'action', button.text);
      control.type = 'button';
      control.dataset.which = String(button.which);
      content.appendChild(control);
    }
    element.appendChild(content);
    return element;
  }

  // Where the bars' buttons are in the view: [title, x, y, width, height] each.
  function barButtons() {
    return Array.from(document.querySelectorAll('.bar button.action'), function (button) {
      const r = button.getBoundingClientRect();
      return [button.textContent, r.left, r.top, r.width, r.height];
    });
  }

  function participantElement(p) {
    const element = make('div', 'participant');
    element.dataset.key = String(p.key || '');
    element.appendChild(picture('picture', p.picture));
    element.appendChild(make('span', 'name', p.name));
    return element;
  }

  function flush() {
    if (pending) $('transcript').appendChild(pending);
    pending = null;
  }

  const calls = {
    reset: function (kind) {
      pending = null;
      ['transcript', 'bars', 'participants'].forEach(function (id) { $(id).textContent = ''; });
      setText($('topic'), '');
      $('topic').hidden = true;
      // The window lists a room's members beside the transcript: the page keeps them unshown.
      $('participants').hidden = true;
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
  // Applies the batch of calls that the answer brings; a pull asked for meanwhile follows it.
  function apply(answer) {
    pulling = true;
    answer.then(function (text) {
      const list = JSON.parse(text || '[]');
      const follow = nearBottom();
      if (Array.isArray(list)) prepareBodies(list);
      for (const call of list || []) {
        const handler = Object.prototype.hasOwnProperty.call(calls, call.method) ? calls[call.method] : null;
        if (handler) {
          try { handler(call.argument); } catch (e) { /* one bad call does not stop the rest */ }
        }
      }
      flush();
      // Scrolling lays the page out: that waits for the next frame, after the report.
      if (follow && list && list.length)
        requestAnimationFrame(function () { window.scrollTo(0, document.body.scrollHeight); });
      return host.didApply(state.messages, barButtons());
    }).finally(function () {
      pulling = false;
      if (again) { again = false; pull(); }
    });
  }
  function pull() {
    if (pulling) { again = true; return; }
    apply(host.takeCalls());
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

  // The page's readiness is answered with everything the transcript holds.
  const ready = function () { apply(host.pageReady()); };
  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', ready);
  else
    ready();
})();
