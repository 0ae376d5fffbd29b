#!/usr/bin/env python3
"""Signed content feeds for tests, made independently of the application's code.

  content_feed.py keygen DIR          DIR/key.pem and DIR/ContentSigningKey.bin (the key record)
  content_feed.py sign KEY < JSON     the element's text with its "signature" (see sign_element)
  content_feed.py sign-xml KEY < XML  the same for an element written as XML
  content_feed.py serve DIR PORT [CERT KEY]
                                      HTTP (or HTTPS with the certificate) on 127.0.0.1:PORT;
                                      answers from DIR/routes.json, logs each request to
                                      DIR/requests.log as "PATH cookie=COOKIE" ("-" for none);
                                      a POST is answered the same way and recorded, with its
                                      body parsed as XML, as one JSON line of DIR/posts.log

An element in JSON: {"name": n, "attrs": [[k, v], ...] in the order written, "children": [element
or text, ...], "long_empty": true to write an empty element as start and end tag}.
"""
import base64, hashlib, http.server, json, os, ssl, subprocess, sys, tempfile
import xml.etree.ElementTree as ET


def escape(text):
    out = []
    for c in text:
        if c == '&': out.append('&amp;')
        elif c == '<': out.append('&lt;')
        elif c == '>': out.append('&gt;')
        elif c == '"': out.append('&quot;')
        elif c == "'": out.append('&apos;')
        elif ord(c) < 0x20 and c not in '\t\r\n': out.append('&#%d;' % ord(c))
        else: out.append(c)
    return ''.join(out)


def write(element, canonical):
    """The element's text; canonical: attributes by name, no "signature"/"time", "/>" when empty."""
    if isinstance(element, str):
        return escape(element)
    attrs = element.get('attrs', [])
    if canonical:
        attrs = sorted((k, v) for k, v in attrs if k not in ('signature', 'time'))
    head = '<' + element['name'] + ''.join(' %s="%s"' % (k, escape(v)) for k, v in attrs)
    content = ''.join(write(c, canonical) for c in element.get('children', []))
    if not content and (canonical or not element.get('long_empty')):
        return head + '/>'
    return head + '>' + content + '</' + element['name'] + '>'


def signature(key, element):
    digest = hashlib.sha1(write(element, True).encode('ascii', 'replace')).digest()
    with tempfile.NamedTemporaryFile() as f:
        f.write(digest)
        f.flush()
        raw = subprocess.run(['openssl', 'pkeyutl', '-sign', '-inkey', key, '-in', f.name,
                              '-pkeyopt', 'rsa_padding_mode:pkcs1'], check=True, capture_output=True).stdout
    return base64.b64encode(raw).decode()


def sign_element(key, element):
    signed = dict(element)
    signed['attrs'] = list(element.get('attrs', [])) + [['signature', signature(key, element)]]
    return write(signed, False)


def from_xml(text):
    """The element of an XML text (no whitespace-only text in it), attributes in their written order."""
    import xml.etree.ElementTree as ET

    def convert(node):
        children = [node.text] if node.text else []
        for child in node:
            children.append(convert(child))
            if child.tail:
                children.append(child.tail)
        return {'name': node.tag, 'attrs': [list(a) for a in node.attrib.items()], 'children': children}
    return convert(ET.fromstring(text))


def keygen(folder):
    key = os.path.join(folder, 'key.pem')
    subprocess.run(['openssl', 'genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048', '-out', key],
                   check=True, capture_output=True)
    text = subprocess.run(['openssl', 'rsa', '-in', key, '-noout', '-modulus'], check=True,
                          capture_output=True, text=True).stdout
    modulus = bytes.fromhex(text.strip().split('=', 1)[1])
    with open(os.path.join(folder, 'ContentSigningKey.bin'), 'wb') as f:
        f.write((2048).to_bytes(4, 'big') + modulus.rjust(256, b'\0') + (65537).to_bytes(256, 'big'))


def parse_post(body):
    """The request document of a POST: the root's name and attributes and each child's name and
    attributes in document order, or the parse error."""
    try:
        root = ET.fromstring(body.decode('utf-8'))
    except (ET.ParseError, UnicodeDecodeError) as error:
        return {'error': str(error)}
    return {'root': root.tag, 'attributes': dict(root.attrib),
            'children': [{'name': child.tag, 'attributes': dict(child.attrib)} for child in root],
            'attribute_order': [list(child.attrib) for child in root]}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length') or 0))
        record = {'path': self.path, 'cookie': self.headers.get('Cookie') or '-', 'body': body.decode('utf-8', 'replace')}
        record.update(parse_post(body))
        with open(os.path.join(self.server.folder, 'posts.log'), 'a') as log:
            log.write(json.dumps(record) + '\n')
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        folder = self.server.folder
        with open(os.path.join(folder, 'requests.log'), 'a') as log:
            log.write('%s cookie=%s\n' % (self.path, self.headers.get('Cookie') or '-'))
        with open(os.path.join(folder, 'routes.json')) as f:
            routes = json.load(f)
        # The route of the longest path prefix that the request starts with.
        matches = [p for p in routes if self.path.startswith(p)]
        route = routes[max(matches, key=len)] if matches else {'status': 404, 'body': ''}
        body = route.get('body', '').encode('utf-8') if 'file' not in route else \
            open(os.path.join(folder, route['file']), 'rb').read()
        self.send_response(route.get('status', 200))
        for name, value in route.get('headers', {}).items():
            self.send_header(name, value)
        declared = route.get('length', len(body))
        self.send_header('Content-Length', str(declared))
        self.end_headers()
        self.wfile.write(body[:declared])
        if declared > len(body):
            self.close_connection = True

    def log_message(self, *args):
        pass


def serve(folder, port, certificate=None, key=None):
    server = http.server.ThreadingHTTPServer(('127.0.0.1', int(port)), Handler)
    server.daemon_threads = True
    server.folder = folder
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'keygen':
        keygen(sys.argv[2])
    elif command == 'sign':
        print(sign_element(sys.argv[2], json.load(sys.stdin)), end='')
    elif command == 'sign-xml':
        print(sign_element(sys.argv[2], from_xml(sys.stdin.read())), end='')
    elif command == 'serve':
        serve(*sys.argv[2:])
