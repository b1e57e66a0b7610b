import { describe, expect, it } from 'vitest';
import { failureMessage, failureText, translateError } from '../src/shared/errors';

const MANIFEST = 'Manifest inválido no servidor. Verifique o arquivo manifest.json na Hostinger.';
const ACCESS =
  'Não foi possível acessar os arquivos de atualização. Verifique a conexão ou a Hostinger.';
const MISSING =
  'Arquivo de atualização não encontrado no servidor. Verifique as URLs do manifest.json.';
const DOWNLOAD =
  'Falha durante o download do cliente. Verifique a conexão e tente atualizar novamente.';

describe('translateError', () => {
  it.each([
    [
      'JSON invalido em https://h/game/manifest.json: expected value. Content-Type: text/html. Inicio da resposta: <html>',
      MANIFEST,
    ],
    ['JSON invalido em https://h/game/content/news.json: eof', 'unchanged'],
    ['Falha HTTP 404 em https://h/game/manifest.json. Resposta: nada', ACCESS],
    ['Falha ao acessar https://h/game/manifest.json: error sending request', ACCESS],
    ['Falha HTTP ao baixar base-client em https://h/b.zip: 500', ACCESS],
    ['Arquivo de atualizacao nao encontrado no servidor: https://h/p.zip', MISSING],
    ['Falha durante o download de base-client. Recebido 1 de 9 bytes. Erro: x', DOWNLOAD],
    ['Download incompleto de base-client. Recebido 1 de 9 bytes.', DOWNLOAD],
    // The rules are tried in order: the HTTP rule wins over the download rule.
    ['Falha HTTP 500 em x. Resposta: Download incompleto', ACCESS],
    // The manifest rule comes first, whatever else the text holds.
    ['Falha HTTP 502 em https://h/game/manifest.json. Resposta: JSON invalido', MANIFEST],
    // A manifest address alone is not enough.
    ['Falha HTTP 404 em https://h/game/manifest.json. Resposta: x', ACCESS],
    ['Falha ao baixar base-client em https://h/b.zip: timeout', 'unchanged'],
    ['Falha ao ler resposta de https://h/m.json: reset', 'unchanged'],
    ['O launcher ja esta executando uma tarefa.', 'unchanged'],
    // The fragments are matched with their letter case.
    ['falha http 404 em x', 'unchanged'],
    ['', 'unchanged'],
  ])('%j', (text, shown) => {
    expect(translateError(text)).toBe(shown === 'unchanged' ? text : shown);
  });
});

describe('failure texts', () => {
  it.each([
    ['a text', 'a text', 'a text'],
    [new TypeError('boom'), 'TypeError: boom', 'boom'],
    [42, '42', '42'],
    [null, 'null', 'null'],
  ])('%o', (failure, text, message) => {
    expect(failureText(failure)).toBe(text);
    expect(failureMessage(failure)).toBe(message);
  });
});
