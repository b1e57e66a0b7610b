// Every rejection of a native command or shell operation is a plain text; an
// Error object only comes from the page's own code.

/** The text form of a failure: a text as it is, anything else converted. */
export function failureText(failure: unknown): string {
  return typeof failure === 'string' ? failure : String(failure);
}

/** The message of an error object, else the text form. */
export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : failureText(failure);
}

const RULES: ReadonlyArray<{ matches: (text: string) => boolean; shown: string }> = [
  {
    matches: (text) => text.includes('JSON invalido') && text.includes('manifest.json'),
    shown: 'Manifest inválido no servidor. Verifique o arquivo manifest.json na Hostinger.',
  },
  {
    matches: (text) => text.includes('Falha HTTP') || text.includes('Falha ao acessar'),
    shown:
      'Não foi possível acessar os arquivos de atualização. Verifique a conexão ou a Hostinger.',
  },
  {
    matches: (text) => text.includes('Arquivo de atualizacao nao encontrado'),
    shown:
      'Arquivo de atualização não encontrado no servidor. Verifique as URLs do manifest.json.',
  },
  {
    matches: (text) =>
      text.includes('Falha durante o download') || text.includes('Download incompleto'),
    shown:
      'Falha durante o download do cliente. Verifique a conexão e tente atualizar novamente.',
  },
];

/** The text that the error band shows for a launcher error text. */
export function translateError(text: string): string {
  for (const rule of RULES) {
    if (rule.matches(text)) return rule.shown;
  }
  return text;
}
