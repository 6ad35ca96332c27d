// A loopback HTTPS server for the HTTP client's tests: node https_fixture.mjs <folder>
// Writes a throwaway certificate for 127.0.0.1 that it serves with (server.pem) and an unrelated one
// (other.pem) into <folder>, listens on an ephemeral port of 127.0.0.1 and prints the port on one
// line. Files the test puts into <folder>/files are served under /files/. It ends when its
// standard input closes, so it never outlives the test that started it.
import { execFileSync } from 'node:child_process';
import { createReadStream, readFileSync, statSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const folder = process.argv[2];

function makeCertificate(name) {
  const keyFile = path.join(folder, `${name}.key`);
  const certFile = path.join(folder, `${name}.pem`);
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', keyFile, '-out', certFile,
  ], { stdio: 'ignore' });
  return { key: readFileSync(keyFile), cert: readFileSync(certFile) };
}

const served = makeCertificate('server');
makeCertificate('other');

const largeBody = Buffer.alloc(1024 * 1024, 0).map((_, i) => i % 251);
let closedStalls = 0;

function plain(res, status, body, headers = {}) {
  res.writeHead(status, { 'content-type': 'text/plain', 'content-length': Buffer.byteLength(body), ...headers });
  res.end(body);
}

const routes = {
  '/hello': (req, res) => plain(res, 200, 'hello'),
  '/missing': (req, res) => plain(res, 404, 'no such page'),
  '/empty': (req, res) => { res.writeHead(204); res.end(); },
  '/large': (req, res) => {
    res.writeHead(200, { 'content-length': largeBody.length });
    res.end(largeBody);
  },
  // No length announced: node sends the pieces with chunked transfer coding.
  '/pieces': (req, res) => {
    res.writeHead(200, { 'content-type': 'text/plain' });
    const pieces = ['alpha', 'beta', 'gamma'];
    const next = () => {
      res.write(pieces.shift());
      if (pieces.length) setTimeout(next, 20); else res.end();
    };
    next();
  },
  // One piece, then the answer is held open until the client goes away; ?length=N announces a
  // Content-Length of N bytes.
  '/stall': (req, res) => {
    const length = new URL(req.url, 'https://127.0.0.1').searchParams.get('length');
    res.writeHead(200, { 'content-type': 'text/plain', ...(length ? { 'content-length': length } : {}) });
    res.write('first');
    res.on('close', () => { closedStalls += 1; });
  },
  '/closed-stalls': (req, res) => plain(res, 200, String(closedStalls)),
  // Announces 100 bytes, sends 10 and breaks the connection.
  '/truncated': (req, res) => {
    res.writeHead(200, { 'content-length': 100 });
    res.write('0123456789', () => res.socket.destroy());
  },
  '/redirect': (req, res) => plain(res, 302, 'moved', { location: '/hello' }),
  '/redirect-to-plain': (req, res) => {
    const port = new URL(req.url, 'https://127.0.0.1').searchParams.get('port');
    plain(res, 302, 'moved', { location: `http://127.0.0.1:${port}/` });
  },
  // The request's header fields, one "name: value" line each, names in lower case.
  '/headers': (req, res) => {
    const lines = [];
    for (let i = 0; i < req.rawHeaders.length; i += 2) {
      lines.push(`${req.rawHeaders[i].toLowerCase()}: ${req.rawHeaders[i + 1]}`);
    }
    plain(res, 200, lines.map((line) => `${line}\n`).join(''));
  },
};

// A file of <folder>/files, streamed with its length.
function serveFile(req, res, name) {
  const file = path.join(folder, 'files', path.basename(name));
  let size;
  try {
    size = statSync(file).size;
  } catch {
    plain(res, 404, 'no such file');
    return;
  }
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': size });
  createReadStream(file).pipe(res);
}

const server = https.createServer({ key: served.key, cert: served.cert }, (req, res) => {
  const { pathname } = new URL(req.url, 'https://127.0.0.1');
  const route = routes[pathname];
  if (route) route(req, res);
  else if (pathname.startsWith('/files/')) serveFile(req, res, pathname.slice('/files/'.length));
  else plain(res, 500, `no route for ${req.url}`);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
