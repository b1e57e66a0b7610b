import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ChoiceSelect } from '../src/features/settings/ChoiceSelect';

const CHOICES = [
  { value: 'min', text: 'Mínimo' },
  { value: 'mid', text: 'Médio' },
  { value: 'max', text: 'Máximo' },
];

function renderSelect(value = 'mid') {
  const onChange = vi.fn();
  render(
    <div>
      <p>fora</p>
      <ChoiceSelect label="Efeito" value={value} choices={CHOICES} onChange={onChange} />
    </div>,
  );
  return { onChange, combobox: screen.getByRole('combobox', { name: 'Efeito' }) };
}

describe('drop-down list drawn by the page', () => {
  it('shows the current choice and lists every option, the current one selected', () => {
    const { combobox } = renderSelect();
    expect(combobox).toHaveTextContent('Médio');
    expect(combobox).toHaveAttribute('aria-expanded', 'false');
    expect(screen.queryByRole('listbox')).toBeNull();

    fireEvent.click(combobox);
    expect(combobox).toHaveAttribute('aria-expanded', 'true');
    const options = screen.getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['Mínimo', 'Médio', 'Máximo']);
    expect(screen.getByRole('option', { selected: true })).toHaveTextContent('Médio');
  });

  it('chooses with the pointer and closes', () => {
    const { combobox, onChange } = renderSelect();
    fireEvent.click(combobox);
    fireEvent.click(screen.getByRole('option', { name: 'Máximo' }));
    expect(onChange).toHaveBeenCalledExactlyOnceWith('max');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    { keys: ['ArrowDown', 'ArrowDown', 'Enter'], chosen: 'max' },
    { keys: ['ArrowUp', 'ArrowUp', 'ArrowUp', ' '], chosen: 'min' },
    { keys: ['Enter', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter'], chosen: 'max' },
    { keys: ['End', 'Home', 'Enter'], chosen: 'min' },
    { keys: ['ArrowDown', 'ArrowDown', 'Tab'], chosen: 'max' },
    { keys: ['ArrowDown', 'ArrowDown', 'Escape'], chosen: undefined },
    { keys: ['ArrowDown', 'Enter'], chosen: undefined },
  ])('keys $keys choose $chosen', ({ keys, chosen }) => {
    const { combobox, onChange } = renderSelect();
    for (const key of keys) fireEvent.keyDown(combobox, { key });
    expect(screen.queryByRole('listbox')).toBeNull();
    if (chosen === undefined) expect(onChange).not.toHaveBeenCalled();
    else expect(onChange).toHaveBeenCalledExactlyOnceWith(chosen);
  });

  it('closes without a choice on a press elsewhere', () => {
    const { combobox, onChange } = renderSelect();
    fireEvent.click(combobox);
    fireEvent.pointerDown(screen.getByRole('option', { name: 'Máximo' }));
    expect(screen.getByRole('listbox')).toBeInTheDocument();
    fireEvent.pointerDown(screen.getByText('fora'));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });

  it('opens upwards where the window has no room below', () => {
    const { combobox } = renderSelect();
    const box = combobox.parentElement!.parentElement!;
    box.getBoundingClientRect = () => ({ top: window.innerHeight - 80, bottom: window.innerHeight - 38 }) as DOMRect;
    fireEvent.click(combobox);
    expect(screen.getByRole('listbox')).toHaveClass('selectListUp');
  });
});
