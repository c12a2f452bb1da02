// A certificate for 127.0.0.1 made by openssl for one run, for the local HTTPS
// servers the updater talks to (the program trusts it through
// PELL_UPDATER_TEST_CA_FILE, being self-signed it is its own authority).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

// Writes cert.pem and cert-key.pem into `folder`; answers their paths.
export function makeTestCertificate(folder) {
  const cert = join(folder, 'cert.pem');
  const key = join(folder, 'cert-key.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert,
  ], { stdio: ['ignore', 'pipe', 'pipe'] });
  return { cert, key };
}
