import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installFakeBridge, sampleScript, type BridgeScript } from './fakeBridge';
import { serveFolder } from './staticServer';

const DIST = resolve(__dirname, '../dist');
const SCREENSHOTS = resolve(__dirname, 'screenshots');

let context: BrowserContext;
let profile: string;
let server: Awaited<ReturnType<typeof serveFolder>>;

beforeAll(async () => {
  server = await serveFolder(DIST);
  profile = mkdtempSync(join(tmpdir(), 'skarnhold-page-'));
  mkdirSync(SCREENSHOTS, { recursive: true });
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

afterAll(async () => {
  await context?.close();
  await server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

/** Opens the built page with a scripted bridge and waits for start-up to settle. */
async function openPage(width: number, height: number, script: BridgeScript = sampleScript()): Promise<Page> {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  await page.addInitScript(installFakeBridge, script);
  await page.goto(server.url);
  await page.waitForFunction(() => window.__bridgeCalls__.some((call) => call.cmd === 'update_game'));
  await page.getByRole('button', { name: 'Atualizar' }).and(page.locator(':enabled')).waitFor();
  await page.getByText('Temporada das Cinzas').waitFor();
  return page;
}

const box = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!;

const shoot = (page: Page, name: string) =>
  page.screenshot({ path: join(SCREENSHOTS, `${name}.png`), animations: 'disabled' });

describe('layout', () => {
  it.each([
    [1280, 720, 390, 32],
    [1920, 1080, 740, 22],
  ])('at %ix%i the media area is %ipx and the status band covers its last %ipx', async (width, height, media, covered) => {
    const page = await openPage(width, height);
    const mediaHeight = await page.evaluate(
      () => getComputedStyle(document.querySelector('.shell')!, '::before').height,
    );
    expect(mediaHeight).toBe(`${media}px`);

    const band = await box(page, '.statusBand');
    expect(media - band.y).toBeCloseTo(covered, 1);
    expect(band.height).toBeCloseTo(94, 1);

    const stack = await box(page, '.bottomStack');
    expect(height - (stack.y + stack.height)).toBeCloseTo(4, 1);
    expect(stack.height).toBeCloseTo(358, 1);

    // The chrome spans the top; the logo and the social row stand over the artwork.
    const chrome = await box(page, '.windowChrome');
    expect([chrome.y, chrome.height, chrome.width]).toEqual([0, 34, width]);
    const social = await box(page, '.socialFloat');
    expect(social.y + social.height).toBeLessThan(band.y);

    await shoot(page, `page-${width}x${height}`);
    await page.close();
  });

  it.each([
    [1040, 'one column'],
    [1041, 'three columns'],
  ])('at %ipx wide the panels stand in %s', async (width, shape) => {
    const page = await openPage(width, 720);
    const panels = await page.locator('.contentGrid > .panel').evaluateAll((sections) =>
      sections.map((section) => section.getBoundingClientRect()).map((r) => ({ x: r.x, y: r.y })),
    );
    expect(panels).toHaveLength(3);
    if (shape === 'one column') {
      expect(new Set(panels.map((p) => p.x)).size).toBe(1);
      expect(panels[0].y).toBeLessThan(panels[1].y);
      expect(panels[1].y).toBeLessThan(panels[2].y);
      await page.screenshot({ path: join(SCREENSHOTS, 'page-1040-one-column.png'), fullPage: true, animations: 'disabled' });
    } else {
      expect(new Set(panels.map((p) => p.y)).size).toBe(1);
      expect(panels[0].x).toBeLessThan(panels[1].x);
      expect(panels[1].x).toBeLessThan(panels[2].x);
    }
    await page.close();
  });
});

describe('window chrome', () => {
  it('gives the top strip to dragging and the last 138px to the buttons', async () => {
    const page = await openPage(1280, 720);
    const at = (x: number, y: number) =>
      page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('.windowDrag, .windowControlButton')?.className, [x, y]);
    expect(await at(1280 - 139, 10)).toBe('windowDrag');
    expect(await at(1280 - 137, 10)).toBe('windowControlButton');
    expect(await at(2, 33)).toBe('windowDrag');

    await page.mouse.move(400, 12);
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.click(1280 - 23, 17);
    const calls = await page.evaluate(() => window.__bridgeCalls__.map((call) => call.cmd));
    expect(calls).toContain('plugin:window|start_dragging');
    expect(calls.at(-1)).toBe('plugin:window|close');
    await page.close();
  });
});

describe('self-scrolling panels', () => {
  it('loop without a jump and stop while the pointer is over them', async () => {
    const page = await openPage(1280, 720);
    const geometry = await page.locator('.autoScrollTrack').evaluateAll((tracks) =>
      tracks.map((track) => {
        const [first, second] = Array.from(track.children);
        return {
          half: track.getBoundingClientRect().height / 2,
          step: second.getBoundingClientRect().top - first.getBoundingClientRect().top,
        };
      }),
    );
    // Eventos puts 7px between its copies, Bosses 9px; the shift is half the track plus 4.5px.
    expect(geometry[0].half + 4.5 - geometry[0].step).toBeCloseTo(1, 1);
    expect(geometry[1].half + 4.5 - geometry[1].step).toBeCloseTo(0, 1);

    const shift = () =>
      page.locator('.autoScrollTrack').nth(1).evaluate((track) => new DOMMatrix(getComputedStyle(track).transform).m42);
    await page.locator('.autoScrollPanel').nth(1).hover();
    const paused = await shift();
    await page.waitForTimeout(400);
    expect(await shift()).toBe(paused);
    await page.mouse.move(640, 100);
    await page.waitForTimeout(400);
    expect(await shift()).toBeLessThan(paused);
    await page.close();
  });
});

describe('progress and errors', () => {
  it('shows a progress event of 40 as "40%" and a fill of 40% of the track', async () => {
    const page = await openPage(1280, 720);
    await page.evaluate(() =>
      window.__SKARNHOLD_IPC__!.receive!(
        JSON.stringify({
          kind: 'event',
          event: 'launcher-progress',
          payload: { kind: 'patch', message: 'Baixando patch-1.0.3', current: 40, total: 100, percent: 40 },
        }),
      ),
    );
    await page.getByText('40%', { exact: true }).waitFor();
    await page.getByText('Baixando patch-1.0.3').waitFor();
    await expect
      .poll(async () => {
        const track = await box(page, '.progressTrack');
        const fill = await box(page, '.progressFill');
        return fill.width / track.width;
      })
      .toBeCloseTo(0.4, 3);
    await page.close();
  });

  it('shows the translated error in a band that lets clicks through', async () => {
    const failure = 'Falha ao acessar https://content.skarnhold.com.br/game/manifest.json: error sending request for url (https://content.skarnhold.com.br/game/manifest.json)';
    const page = await openPage(1280, 720, sampleScript({ failures: { update_game: failure } }));
    const band = page.getByRole('alert');
    await band.waitFor();
    expect(await band.textContent()).toBe(
      'Não foi possível acessar os arquivos de atualização. Verifique a conexão ou a Hostinger.',
    );
    expect(await band.getAttribute('title')).toBe(failure);

    const where = (await band.boundingBox())!;
    const stack = await box(page, '.bottomStack');
    expect(stack.y - where.y).toBeCloseTo(48, 1);
    const x = where.x + where.width / 2;
    const y = where.y + where.height / 2;
    const hit = await page.evaluate(([px, py]) => {
      const target = document.elementFromPoint(px, py);
      return { inBand: Boolean(target?.closest('.errorBand')), tag: target?.tagName };
    }, [x, y]);
    expect(hit.inBand).toBe(false);
    await page.evaluate(() => {
      document.addEventListener('click', (event) => {
        (window as unknown as { clicked: string }).clicked = (event.target as Element).className;
      });
    });
    await page.mouse.click(x, y);
    expect(await page.evaluate(() => (window as unknown as { clicked: string }).clicked)).toBe('shell');
    await shoot(page, 'page-error-band');
    await page.close();
  });
});

/** Opens the built page with the given reply of get_content, once start-up has settled. */
async function openWithFeeds(feeds: unknown, width = 1280, height = 720): Promise<Page> {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  await page.addInitScript(installFakeBridge, sampleScript({ replies: { get_content: feeds } }));
  await page.goto(server.url);
  await page.waitForFunction(() => window.__bridgeCalls__.some((call) => call.cmd === 'update_game'));
  await page.getByRole('button', { name: 'Atualizar' }).and(page.locator(':enabled')).waitFor();
  return page;
}

const unbroken = (length: number) => '1'.repeat(length);

describe('large and hostile feeds', () => {
  // Each is within the launcher's 1 MiB bound on a feed.
  it.each([
    ['55,000 events of one group', { events: { items: Array.from({ length: 55_000 }, () => ({ time: '00000' })) } }, '00000'],
    [
      '50,000 events of one group, each at its own time',
      { events: { items: Array.from({ length: 50_000 }, (_, i) => ({ type: 'hit', time: `${i}` })) } },
      '23',
    ],
    ['a boss time of 500,000 characters without a blank', { bosses: { items: [{ name: 'Boss longo', times: [unbroken(500_000)] }] } }, 'Boss longo'],
    ['a news text of 500,000 characters without a blank', { news: { items: [{ title: 'Noticia longa', summary: unbroken(500_000) }] } }, 'Noticia longa'],
    ['items of every wrong shape', { news: { items: [null, 1, [], { title: { toString: 1 } }, { title: 'Noticia boa' }] }, bosses: { items: [null, { name: 'Boss bom', times: [null, {}] }] } }, 'Noticia boa'],
  ])('%s: laid out with the actions and the window buttons', async (_name, feeds, shown) => {
    const page = await openWithFeeds({ news: {}, events: {}, bosses: {}, ...feeds });
    await page.getByText(shown, { exact: true }).first().waitFor();
    for (const label of ['Atualizar', 'Reparar', 'Jogar', 'Minimizar', 'Fechar']) {
      expect(await page.getByRole('button', { name: label }).count()).toBe(1);
    }
    await page.close();
  });

  it('keeps a boss time without blanks inside its box, clear of the name', async () => {
    const page = await openWithFeeds({
      news: {},
      events: {},
      bosses: { items: [{ name: 'Boss longo', times: [`12:00-${unbroken(60)}`] }, { name: 'Outro', times: ['12:00'] }] },
    });
    await page.getByText('Boss longo').first().waitFor();
    const places = await page.locator('.autoScrollGroup .bossCard').first().evaluate((card) => {
      const box = card.querySelector('.bossTime')!;
      const text = document.createRange();
      text.selectNodeContents(box);
      const r = (rect: DOMRect) => ({ left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom });
      return { box: r(box.getBoundingClientRect()), text: r(text.getBoundingClientRect()), name: r(card.querySelector('strong')!.getBoundingClientRect()) };
    });
    expect(places.text.right).toBeLessThanOrEqual(places.box.right);
    expect(places.text.bottom).toBeLessThanOrEqual(places.box.bottom);
    expect(places.box.right).toBeLessThanOrEqual(places.name.left);
    await shoot(page, 'page-long-boss-time');
    await page.close();
  });

  it('breaks a boss time only inside a word wider than the whole box', async () => {
    const page = await openWithFeeds({ news: {}, events: {}, bosses: { items: [{ name: 'Colosso de Ferro' }] } });
    await page.getByText('Colosso de Ferro').first().waitFor();
    // Each word of the time as the lines it is drawn on, and whether it stays in the box.
    const words = await page.locator('.autoScrollGroup .bossTime').first().evaluate((box) => {
      const node = document.createTreeWalker(box, NodeFilter.SHOW_TEXT).nextNode()!;
      const edge = box.getBoundingClientRect();
      return [...node.textContent!.matchAll(/\S+/g)].map((word) => {
        const range = document.createRange();
        range.setStart(node, word.index!);
        range.setEnd(node, word.index! + word[0].length);
        const rect = range.getBoundingClientRect();
        return { word: word[0], lines: range.getClientRects().length, inside: rect.left >= edge.left && rect.right <= edge.right };
      });
    });
    expect(words).toEqual(['Horario', 'a', 'confirmar'].map((word) => ({ word, lines: 1, inside: true })));
    await page.close();
  });
});

describe('settings dialog', () => {
  it.each([
    [1024, 768],
    [920, 620],
  ])('fits a %ix%i screen whole, its buttons in reach', async (width, height) => {
    const page = await openPage(width, height);
    await page.getByRole('button', { name: 'Configurações' }).click();
    const dialog = page.getByRole('dialog', { name: 'Configurações' });
    await dialog.waitFor();
    const where = (await dialog.boundingBox())!;
    expect(where.y).toBeGreaterThanOrEqual(0);
    expect(where.y + where.height).toBeLessThanOrEqual(height);
    for (const name of ['Cancelar', 'Salvar']) {
      const button = (await dialog.getByRole('button', { name }).boundingBox())!;
      const hit = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.textContent,
        [button.x + button.width / 2, button.y + button.height / 2],
      );
      expect(hit).toBe(name);
    }
    await shoot(page, `page-settings-${width}x${height}`);
    await page.close();
  });

  it('opens centred above everything and saves the edited values', async () => {
    const page = await openPage(1280, 720);
    await page.getByRole('button', { name: 'Configurações' }).click();
    const dialog = page.getByRole('dialog', { name: 'Configurações' });
    await dialog.waitFor();
    const where = (await dialog.boundingBox())!;
    expect(where.width).toBeCloseTo(680, 1);
    expect(where.x + where.width / 2).toBeCloseTo(640, 0);
    const onTop = await page.evaluate(() => document.elementFromPoint(1270, 10)?.className);
    expect(onTop).toBe('modalOverlay');
    await dialog.getByRole('combobox', { name: 'Limite de FPS' }).click();
    await dialog.getByRole('option', { name: '120 FPS' }).click();
    await shoot(page, 'page-settings');
    await dialog.getByRole('button', { name: 'Salvar' }).click();
    await dialog.waitFor({ state: 'detached' });
    const saved = await page.evaluate(() => window.__bridgeCalls__.find((call) => call.cmd === 'save_settings')?.args);
    expect(saved).toEqual({ settings: { ...sampleScript().replies.get_settings as object, fpsCap: 120 } });
    await page.close();
  });
});
