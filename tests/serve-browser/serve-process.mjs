// What the browser tests of tarn-host serve share: starting the server.
import { spawn } from 'node:child_process';
import readline from 'node:readline';

// Starts tarn-host serve on a free port; resolves with the process, its URL and its output.
export function startServe(tarnHost, module, more = []) {
  const child = spawn(tarnHost, ['serve', '--quiet', '--port', '0', '--module', module, ...more],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  child.stderr.on('data', (data) => { output.stderr += data; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('serve printed no address in 30 s')), 30000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      output.stdout += line + '\n';
      const found = /open (http:\/\/\S+\/)/.exec(line);
      if (found) {
        clearTimeout(timer);
        resolve({ child, url: found[1], output });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error('serve exited ' + code + ': ' + output.stderr));
    });
  });
}
